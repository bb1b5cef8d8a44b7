// The desktop program: one window, run until it closes.
#include "app/window/MainForm.h"
#include "app/window/MorvaApplication.h"

int main(int argc, char** argv) {
  morvasync::TMorvaApplication app(argc, argv);
  QApplication::setApplicationName("MorvaSync");
  // TODO: hand the window the project synchronizer once it exists; until
  // then the window stops after the run's confirmations.
  morvasync::TMainForm form(nullptr);
  form.show();
  return QApplication::exec();
}
