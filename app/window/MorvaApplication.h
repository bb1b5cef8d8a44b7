// The application object. Its general error handler shows the message of any
// error that escapes an event handler and lets the program go on.
#pragma once

#include <QApplication>

#include <exception>

namespace morvasync {

class TMorvaApplication : public QApplication {
 public:
  TMorvaApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Shows the message of the error `error` in an error box over the active
// window (the general error handler's display).
void ShowError(std::exception_ptr error);

}  // namespace morvasync
