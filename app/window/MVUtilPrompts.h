// The synchronizer's questions and messages answered through the utility
// module's message boxes, owned by a window.
#pragma once

#include "app/UserPrompts.h"

class QWidget;

namespace morvasync {

class TMVUtilPrompts final : public IUserPrompts {
 public:
  explicit TMVUtilPrompts(QWidget* window) : Window_(window) {}
  void ErrorMsg(const std::string& message) override;
  void WarningMsg(const std::string& message) override;
  bool GetYesNo(const std::string& heading, const std::string& message) override;
  bool GetOKCancel(const std::string& heading, const std::string& message) override;

 private:
  QWidget* Window_;
};

}  // namespace morvasync
