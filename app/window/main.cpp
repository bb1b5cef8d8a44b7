// The desktop program: one window, run until it closes.
#include "app/ProjectSynchronizer.h"
#include "app/window/MainForm.h"
#include "app/window/MorvaApplication.h"

int main(int argc, char** argv) {
  morvasync::TMorvaApplication app(argc, argv);
  QApplication::setApplicationName("MorvaSync");
  // The synchronizer outlives the window, which closes its sessions.
  morvasync::TProjectSynchronizer synchronizer;
  morvasync::TMainForm form(&synchronizer);
  form.show();
  return QApplication::exec();
}
