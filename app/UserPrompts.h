// The questions and messages the synchronizer puts to its user. The window
// answers them with message boxes; tests and unattended runs script them.
#pragma once

#include <string>

namespace morvasync {

class IUserPrompts {
 public:
  virtual ~IUserPrompts() = default;
  // Shows an error and returns once the user has dismissed it.
  virtual void ErrorMsg(const std::string& message) = 0;
  // Shows a warning and returns once the user has dismissed it.
  virtual void WarningMsg(const std::string& message) = 0;
  // True for Yes.
  virtual bool GetYesNo(const std::string& heading, const std::string& message) = 0;
  // True for OK.
  virtual bool GetOKCancel(const std::string& heading, const std::string& message) = 0;
};

}  // namespace morvasync
