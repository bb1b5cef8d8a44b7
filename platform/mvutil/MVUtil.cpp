/*
 * Sends every dialog call through one replaceable interface: the pointer set by InstallUi, or a
 * function-local TDialogUi when none is set. The free functions turn the interface's booleans into
 * the integer codes callers expect. MessageText normalizes line breaks for the message boxes.
 */
#include "platform/mvutil/MVUtil.h"

#include <unistd.h>

#include <filesystem>

#include "platform/SettingsFolder.h"
#include "platform/mvutil/DialogUi.h"

namespace mvutil {
namespace {

constexpr int kNo = 0;
constexpr int kYes = 1;
constexpr int kCancel = -1;
constexpr int kOK = 1;

// Not owned. The caller keeps the installed object alive until it is replaced or reset to nullptr,
// as TScopedUi does.
IMVUtilUi* g_installed = nullptr;

}  // namespace

IMVUtilUi* InstallUi(IMVUtilUi* ui) {
  IMVUtilUi* previous = g_installed;
  g_installed = ui;
  return previous;
}

IMVUtilUi& CurrentUi() {
  // Constructed on the first call even when an interface is installed, and reused for every later
  // fallback.
  static TDialogUi dialogs;
  return g_installed != nullptr ? *g_installed : dialogs;
}

std::string MVGetSystemDir(QWidget*) {
  return strata::SettingsFolder();
}

bool MVSetLocalSystemDir() {
  const std::string folder = MVGetSystemDir(nullptr);
  std::error_code ec;
  // Errors are ignored here. A folder that could not be created makes chdir fail, and that failure
  // is the result.
  std::filesystem::create_directories(folder, ec);
  return chdir(folder.c_str()) == 0;
}

void ErrorMsg(QWidget* window, const std::string& message) {
  CurrentUi().ErrorMsg(window, message);
}

void WarningMsg(QWidget* window, const std::string& message) {
  CurrentUi().WarningMsg(window, message);
}

int GetYesNo(QWidget* window, const std::string& heading, const std::string& message) {
  return CurrentUi().AskYesNo(window, heading, message) ? kYes : kNo;
}

int GetOKCancel(QWidget* window, const std::string& heading, const std::string& message) {
  return CurrentUi().AskOKCancel(window, heading, message) ? kOK : kCancel;
}

int EditReport(QWidget* window, const std::string& path) {
  CurrentUi().EditReport(window, path);
  return 0;
}

std::optional<std::string> ChooseFile(QWidget* window, const std::string& title,
                                      const std::string& proposed_name, const std::string& folder) {
  return CurrentUi().ChooseFile(window, title, proposed_name, folder);
}

std::string MessageText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Example: "a\r\nb\rc" becomes "a\nb\nc". The index skips the LF of a CR LF pair so that the
  // pair gives only one line feed.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace mvutil
