// The synchronizer's setup, the same for every front end (the window, a
// command-line run, tests): the Source and Target projects with their
// identification lines, what to update, report only or update, and the tops
// list with its selection. Start-up reads it from the settings file,
// closing writes it back; a run takes its Choice().
//
// Invariants: a side's name is empty exactly when no project of that side is
// chosen, otherwise it holds the project's "ProjectName=" line (a project
// stored in the settings file keeps its stored name even when its settings
// file is gone); a side's lines are those of its project settings file, or
// none when that could not be read. A failed project check changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/ProjectFolder.h"
#include "app/RunChoice.h"
#include "app/SyncOptions.h"
#include "app/TopsList.h"

namespace morvasync {

class ISynchronizer;

enum class TProjectSide { Source, Target };

class TSyncSetup {
 public:
  // Reads the settings file at `path`, then both project settings files.
  // False, changing nothing, when the settings file does not exist; a file
  // that cannot be read raises std::runtime_error.
  bool LoadSettings(const std::string& path);
  // Writes the settings file at `path`; raises std::runtime_error on failure.
  void SaveSettings(const std::string& path) const;

  // Checks `folder` as the project of `side`; on success the side takes it.
  TProjectCheck ChooseProject(TProjectSide side, const std::string& folder);
  // Exchanges Source and Target when both are chosen; false otherwise, and
  // nothing changes.
  bool Swap();

  const std::string& Name(TProjectSide side) const;
  const std::string& Path(TProjectSide side) const;
  const std::vector<std::string>& Lines(TProjectSide side) const;

  const TSyncOptions& Options() const { return Choice_.Options; }
  void SetOptions(const TSyncOptions& options) { Choice_.Options = options; }
  bool ReportOnly() const { return Choice_.ReportOnly; }
  void SetReportOnly(bool report_only) { Choice_.ReportOnly = report_only; }
  // What a run started now would do.
  const TRunChoice& Choice() const { return Choice_; }

  // Reloads the tops list from the Source project. Raises what the
  // synchronizer raises, leaving the list as it was.
  void LoadTops(ISynchronizer& synchronizer);
  TTopsList& Tops() { return Tops_; }
  const TTopsList& Tops() const { return Tops_; }

 private:
  std::string& NameOf(TProjectSide side);
  std::string& PathOf(TProjectSide side);
  std::vector<std::string>& LinesOf(TProjectSide side);

  TRunChoice Choice_;
  std::vector<std::string> SourceLines_;
  std::vector<std::string> TargetLines_;
  TTopsList Tops_;
};

}  // namespace morvasync
