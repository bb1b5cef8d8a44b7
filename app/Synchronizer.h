// The seam between the window and the synchronization itself. The window
// (or a command-line run, or a test) owns an ISyncRunView; the synchronizer
// behind ISynchronizer opens the projects, runs the steps and writes the
// report. Neither side needs the other's toolkit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/ReportLines.h"
#include "app/RunChoice.h"
#include "app/SyncDifference.h"
#include "app/SyncOptions.h"
#include "app/TopsList.h"
#include "app/UserPrompts.h"

namespace morvasync {

// What a running synchronization sees of its host. Every query reads the
// current state, so the steps can read the choices at each decision.
class ISyncRunView {
 public:
  virtual ~ISyncRunView() = default;
  virtual TSyncOptions Options() const = 0;
  virtual bool ReportOnly() const = 0;
  // Set by the Abort button; the steps check it once per Source record.
  virtual bool AbortRequested() const = 0;
  // Lets pending user input run (the Abort button works through it).
  virtual void ProcessMessages() = 0;
  // The status line under the panels.
  virtual void SetStatus(const std::string& text) = 0;
  virtual void SetProgressRange(int minimum, int maximum) = 0;
  virtual void SetProgress(int value) = 0;
  virtual void StepProgress() = 0;
  // Whether a top takes part in the top values step (the tops list).
  virtual bool TopIsSelected(int32_t fid) const = 0;
  virtual IUserPrompts& Prompts() = 0;
  // Makes the folder of the settings file and the report the current
  // folder and returns its path; raises std::runtime_error when it cannot.
  virtual std::string ReportFolder() = 0;
  // The report file: MORVASYNC.TXT in the ReportFolder() unless the host
  // chose another.
  virtual std::string ReportPath() { return ReportFolder() + "/" + kReportFileName; }
  // Where the Target tables were copied before an update run changed them.
  virtual void NoteBackup(const std::string& /*folder*/) {}
  // Hands the finished report to the report viewer.
  virtual void EditReport(const std::string& path) = 0;
  // Each difference the report shows, as it is written (for listings beside
  // the report); ignored unless a host wants it.
  virtual void NoteDifference(const TSyncDifference& /*difference*/) {}
};

class ISynchronizer {
 public:
  virtual ~ISynchronizer() = default;
  // Runs a confirmed synchronization: creates the report, opens both
  // projects, runs the chosen steps and shows the report. Returns normally
  // also when the user aborted; engine and file errors are thrown.
  virtual void Run(const TRunChoice& choice, ISyncRunView& view) = 0;
  // Every top definition of the Source project in item-number order, texts
  // as stored (the list keeps the first kMaxTopEntries and counts the rest).
  // Leaves the Source session closed.
  virtual std::vector<TTopEntry> LoadTops(const std::string& source_path) = 0;
  // Closes the Source and Target sessions a run left open.
  virtual void CloseSessions() = 0;
  // Frees the list of items added during the last run.
  virtual void DeleteItemList() = 0;
};

}  // namespace morvasync
