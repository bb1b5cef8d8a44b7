/*
 * Catches any exception that escapes event delivery, shows its message in an error box over the
 * active window, and reports the event as unhandled so the program goes on.
 */
#include "app/window/MorvaApplication.h"

#include <string>

#include "platform/mvutil/MVUtil.h"

namespace morvasync {

TMorvaApplication::TMorvaApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TMorvaApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowError(std::current_exception());
    return false;
  }
}

void ShowError(std::exception_ptr error) {
  std::string message;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    // Non-standard exceptions carry no text.
    message = "Unknown error";
  }
  mvutil::ErrorMsg(QApplication::activeWindow(), message);
}

}  // namespace morvasync
