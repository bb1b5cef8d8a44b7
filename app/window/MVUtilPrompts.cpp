/*
 * Passes each prompt to the utility module's message box of the same name, with the owning window
 * as parent, and turns the integer answers into bool.
 */
#include "app/window/MVUtilPrompts.h"

#include "platform/mvutil/MVUtil.h"

namespace morvasync {

void TMVUtilPrompts::ErrorMsg(const std::string& message) {
  mvutil::ErrorMsg(Window_, message);
}

void TMVUtilPrompts::WarningMsg(const std::string& message) {
  mvutil::WarningMsg(Window_, message);
}

bool TMVUtilPrompts::GetYesNo(const std::string& heading, const std::string& message) {
  return mvutil::GetYesNo(Window_, heading, message) != 0;
}

bool TMVUtilPrompts::GetOKCancel(const std::string& heading, const std::string& message) {
  // Every answer except -1 counts as OK, whereas GetYesNo above counts any nonzero answer as yes.
  return mvutil::GetOKCancel(Window_, heading, message) != -1;
}

}  // namespace morvasync
