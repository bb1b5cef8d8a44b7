// A user interface for the utility module that records every message box and
// answers questions and file choices from a script.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/mvutil/DialogUi.h"
#include "platform/mvutil/MVUtil.h"

namespace morvasync::testing {

class TScriptedUi : public mvutil::IMVUtilUi {
 public:
  TScriptedUi() : Previous_(mvutil::InstallUi(this)) {}
  ~TScriptedUi() override { mvutil::InstallUi(Previous_); }

  void ErrorMsg(QWidget*, const std::string& message) override {
    Log.push_back("error: " + message);
  }
  void WarningMsg(QWidget*, const std::string& message) override {
    Log.push_back("warning: " + message);
  }
  bool AskYesNo(QWidget*, const std::string& heading, const std::string& message) override {
    Log.push_back("yesno: " + heading + " | " + message);
    return NextAnswer();
  }
  bool AskOKCancel(QWidget*, const std::string& heading, const std::string& message) override {
    Log.push_back("okcancel: " + heading + " | " + message);
    return NextAnswer();
  }
  void EditReport(QWidget* window, const std::string& path) override {
    Log.push_back("report: " + path);
    if (RealReportViewer) Real_.EditReport(window, path);
  }
  std::optional<std::string> ChooseFile(QWidget* window, const std::string& title,
                                        const std::string& proposed_name,
                                        const std::string& folder) override {
    Log.push_back("choose: " + title + " | " + proposed_name);
    if (RealFileChooser) return Real_.ChooseFile(window, title, proposed_name, folder);
    if (Files.empty()) return std::nullopt;
    std::optional<std::string> file = Files.front();
    Files.pop_front();
    return file;
  }

  std::vector<std::string> Log;
  std::deque<bool> Answers;                      // a missing answer is No / Cancel
  std::deque<std::optional<std::string>> Files;  // a missing file is a cancelled chooser
  int UnscriptedQuestions = 0;
  // These show the module's real dialogs instead of the script.
  bool RealFileChooser = false;
  bool RealReportViewer = false;

 private:
  bool NextAnswer() {
    if (Answers.empty()) {
      ++UnscriptedQuestions;
      return false;
    }
    const bool answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  mvutil::IMVUtilUi* Previous_;
  mvutil::TDialogUi Real_;
};

}  // namespace morvasync::testing
