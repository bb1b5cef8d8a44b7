// The utility module's own user interface: Qt message boxes, the Qt file
// chooser and the report viewer window.
#pragma once

#include "platform/mvutil/MVUtil.h"

namespace mvutil {

class TDialogUi final : public IMVUtilUi {
 public:
  void ErrorMsg(QWidget* window, const std::string& message) override;
  void WarningMsg(QWidget* window, const std::string& message) override;
  bool AskYesNo(QWidget* window, const std::string& heading, const std::string& message) override;
  bool AskOKCancel(QWidget* window, const std::string& heading,
                   const std::string& message) override;
  void EditReport(QWidget* window, const std::string& path) override;
  std::optional<std::string> ChooseFile(QWidget* window, const std::string& title,
                                        const std::string& proposed_name,
                                        const std::string& folder) override;
};

}  // namespace mvutil
