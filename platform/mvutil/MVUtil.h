// The utility module: message boxes, the file chooser, the product's system
// folder and the report viewer.
//
// Every dialog goes through the installed IMVUtilUi, so tests and unattended
// runs replace the whole user interface with scripted answers. Texts are
// UTF-8; a carriage return in a message text is a line break.
#pragma once

#include <optional>
#include <string>

class QWidget;

namespace mvutil {

class IMVUtilUi {
 public:
  virtual ~IMVUtilUi() = default;
  virtual void ErrorMsg(QWidget* window, const std::string& message) = 0;
  virtual void WarningMsg(QWidget* window, const std::string& message) = 0;
  // True for Yes.
  virtual bool AskYesNo(QWidget* window, const std::string& heading,
                        const std::string& message) = 0;
  // True for OK.
  virtual bool AskOKCancel(QWidget* window, const std::string& heading,
                           const std::string& message) = 0;
  // Shows the report file to the user in a viewer that `window` (when not
  // nullptr) owns, so that it closes with the window.
  virtual void EditReport(QWidget* window, const std::string& path) = 0;
  // Lets the user pick a file in a folder: an existing one or any name typed
  // there (the folder is what counts); nothing when cancelled.
  // `proposed_name` is the file name the chooser starts with, `folder` the
  // folder it opens in (empty: its own choice).
  virtual std::optional<std::string> ChooseFile(QWidget* window, const std::string& title,
                                                const std::string& proposed_name,
                                                const std::string& folder) = 0;
};

// Replaces the user interface; nullptr restores the message boxes. Returns
// the one installed before (nullptr for the message boxes).
IMVUtilUi* InstallUi(IMVUtilUi* ui);
IMVUtilUi& CurrentUi();

// Installs a user interface for the lifetime of the object.
class TScopedUi {
 public:
  explicit TScopedUi(IMVUtilUi& ui) : Previous_(InstallUi(&ui)) {}
  ~TScopedUi() { InstallUi(Previous_); }
  TScopedUi(const TScopedUi&) = delete;
  TScopedUi& operator=(const TScopedUi&) = delete;

 private:
  IMVUtilUi* Previous_;
};

// The folder that holds the settings file and the report:
// $XDG_CONFIG_HOME/morvasync when XDG_CONFIG_HOME is an absolute path,
// otherwise $HOME/.config/morvasync. `window` is unused.
std::string MVGetSystemDir(QWidget* window);

// Makes the system folder the process's current folder, creating it when
// missing. False when it cannot be created or entered.
bool MVSetLocalSystemDir();

void ErrorMsg(QWidget* window, const std::string& message);
void WarningMsg(QWidget* window, const std::string& message);
// 0 for No, 1 for Yes.
int GetYesNo(QWidget* window, const std::string& heading, const std::string& message);
// -1 for Cancel, 1 for OK.
int GetOKCancel(QWidget* window, const std::string& heading, const std::string& message);
// Shows the report file in a viewer owned by `window`; the result is always 0.
int EditReport(QWidget* window, const std::string& path);
std::optional<std::string> ChooseFile(QWidget* window, const std::string& title,
                                      const std::string& proposed_name, const std::string& folder);

// A message text with every CR LF and every lone CR turned into a line feed.
std::string MessageText(const std::string& text);

}  // namespace mvutil
