// A host for runs without a window: it records what the run shows and
// answers from its settings.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/Synchronizer.h"

namespace morvasync::testing {

// The class serves as both the run view and the prompts, because Prompts returns the object
// itself, so errors and warnings land in the same Messages list the tests read.
class TRecordingView : public ISyncRunView, public IUserPrompts {
 public:
  explicit TRecordingView(std::string folder) : Folder(std::move(folder)) {}

  TSyncOptions Options() const override { return Choice.Options; }
  bool ReportOnly() const override { return Choice.ReportOnly; }
  bool AbortRequested() const override { return Abort; }
  // Counts calls, and when the count reaches AbortAtRound, Abort is set and stays set. With the
  // default of -1, the count, which starts at 1 and only rises, never matches.
  void ProcessMessages() override {
    if (++MessageRounds == AbortAtRound) Abort = true;
  }
  void SetStatus(const std::string& text) override { Statuses.push_back(text); }
  // The minimum is ignored. Progress is reset so that each step counts from 0.
  void SetProgressRange(int, int maximum) override {
    Maximum = maximum;
    Progress = 0;
  }
  void SetProgress(int value) override { Progress = value; }
  void StepProgress() override { ++Progress; }
  bool TopIsSelected(int32_t fid) const override {
    return !SelectedTops || SelectedTops->count(fid) != 0;
  }
  IUserPrompts& Prompts() override { return *this; }
  std::string ReportFolder() override { return Folder; }
  void EditReport(const std::string& path) override { ShownReports.push_back(path); }

  void ErrorMsg(const std::string& message) override { Messages.push_back("error: " + message); }
  void WarningMsg(const std::string& message) override {
    Messages.push_back("warning: " + message);
  }
  // Every question is answered yes or OK, so no run waits on a prompt.
  bool GetYesNo(const std::string&, const std::string&) override { return true; }
  bool GetOKCancel(const std::string&, const std::string&) override { return true; }

  // Returned as the report folder, so reports are written here.
  std::string Folder;
  TRunChoice Choice;
  bool Abort = false;
  int MessageRounds = 0;
  int AbortAtRound = -1;
  // The tops that take part; every top when unset.
  std::optional<std::set<int32_t>> SelectedTops;
  int Maximum = 0;
  int Progress = 0;
  std::vector<std::string> Statuses;
  std::vector<std::string> Messages;
  // Paths passed to EditReport, in call order.
  std::vector<std::string> ShownReports;
};

}  // namespace morvasync::testing
