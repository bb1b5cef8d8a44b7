// TTerminalRunView: what a synchronization run sees of the command line.
// The choices come from the arguments; Abort is SIGINT or SIGTERM; the
// status line and the progress bar are one line on standard error, drawn
// only when standard error is a terminal; notes (the backup folder, the
// report) go to standard output; every difference goes to the --json
// listing when there is one.
#pragma once

#include <ostream>
#include <string>

#include "app/RunChoice.h"
#include "app/Synchronizer.h"
#include "app/TopsList.h"
#include "app/cli/DifferenceListing.h"

namespace morvasync::cli {

class TTerminalRunView : public ISyncRunView {
 public:
  struct TOutputs {
    std::ostream& Notes;
    // Standard error when it is a terminal; nullptr draws no progress.
    std::ostream* Progress = nullptr;
    // The --json listing; nullptr when none was asked for.
    TDifferenceListing* Listing = nullptr;
  };

  // `report_path` empty: MORVASYNC.TXT in the settings folder.
  TTerminalRunView(const TRunChoice& choice, const TTopsList& tops, IUserPrompts& prompts,
                   std::string report_path, TOutputs outputs);

  TSyncOptions Options() const override { return choice_.Options; }
  bool ReportOnly() const override { return choice_.ReportOnly; }
  bool AbortRequested() const override;
  void ProcessMessages() override {}
  void SetStatus(const std::string& text) override;
  void SetProgressRange(int minimum, int maximum) override;
  void SetProgress(int value) override;
  void StepProgress() override;
  bool TopIsSelected(int32_t fid) const override { return tops_.TopIsSelected(fid); }
  IUserPrompts& Prompts() override { return prompts_; }
  // The settings folder, created when missing. The current folder stays:
  // every path of the command line was made absolute before the run.
  std::string ReportFolder() override;
  std::string ReportPath() override;
  void EditReport(const std::string& path) override;
  void NoteDifference(const TSyncDifference& difference) override;
  void NoteBackup(const std::string& folder) override;

 private:
  void DrawProgress(bool force);
  void ClearProgress();

  TRunChoice choice_;
  const TTopsList& tops_;
  IUserPrompts& prompts_;
  std::string report_path_;
  TOutputs outputs_;
  std::string status_;
  int minimum_ = 0;
  int maximum_ = 0;
  int value_ = 0;
  int drawn_percent_ = -1;
};

}  // namespace morvasync::cli
