#include "app/ProjectSynchronizer.h"

#include <ctime>
#include <exception>

#include "app/LocationStep.h"
#include "app/ProjectFolder.h"
#include "app/ReportLines.h"
#include "app/SyncReport.h"
#include "app/SyncRun.h"
#include "app/TableBackup.h"
#include "app/WellHeaderStep.h"

namespace morvasync {

namespace {

constexpr const char* kTopDefinitionTable = "ZFLDDEF";
constexpr const char* kTopOrderIndex = "FidZidKey";
// The zone number of the tops among the item definitions.
constexpr int32_t kTopsZone = 1;
const std::string kReportOnlyFrame(42, '=');

int64_t SystemClock() {
  return static_cast<int64_t>(std::time(nullptr));
}

void WriteHeader(TSyncReport& report, int64_t now, const TRunChoice& choice, bool report_only,
                 const std::string& backup) {
  report.Line(ReportTitleLine(now));
  report.Line("");
  report.Line("Source Project : " + choice.SourcePath);
  report.Line("Target Project : " + choice.TargetPath);
  if (!backup.empty()) report.Line("Target Backup : " + backup);
  report.Line("");
  report.Line(OperationsText(choice.Options));
  report.Line("");
  report.Line("\"==>\" indicates \"changed to\"");
  report.Line("");
  if (report_only) {
    report.Line(kReportOnlyFrame);
    report.Line("REPORT ONLY MODE - DB WILL NOT BE MODIFIED");
    report.Line(kReportOnlyFrame);
    report.Line("");
  }
}

// The steps in run order; each runs when its choice is read as checked
// the moment it is due, and the sequence stops after an aborted step.
void RunSteps(TSyncRun& run) {
  if (run.Options().Well) UpdateWellData(run);
  if (run.View.AbortRequested()) return;
  if (run.Options().Loc) UpdateLocatData(run);
}

// An update run first copies the Target tables its steps may change (there
// is no undo); the backup folder, or empty text when none was taken. A
// backup that cannot be written raises before anything is changed.
std::string BackupBeforeUpdate(const TRunChoice& choice, ISyncRunView& view, int64_t now) {
  if (view.ReportOnly() || !choice.Backup) return {};
  const std::vector<std::string> tables = TablesChangedBy(view.Options());
  if (tables.empty()) return {};
  const std::string parent = choice.BackupParent.empty()
                                 ? view.ReportFolder() + "/" + kBackupFolderName
                                 : choice.BackupParent;
  const std::string folder =
      BackupTables(ProjectDbFolder(choice.TargetPath), tables, parent, choice.TargetPath, now);
  view.NoteBackup(folder);
  return folder;
}

}  // namespace

TProjectSynchronizer::TProjectSynchronizer(TClock clock)
    : clock_(clock != nullptr ? clock : &SystemClock) {}

void TProjectSynchronizer::Run(const TRunChoice& choice, ISyncRunView& view) {
  DeleteItemList();
  const std::string report_path = view.ReportPath();
  const int64_t now = clock_();
  const std::string backup = BackupBeforeUpdate(choice, view, now);
  TSyncReport report(report_path);
  WriteHeader(report, now, choice, view.ReportOnly(), backup);

  TSyncRun run(view, report, projects_, items_);
  try {
    projects_.Open(choice.SourcePath, choice.TargetPath);
    view.ProcessMessages();
    projects_.OpenSharedTables();
    RunSteps(run);
    projects_.CloseTables();
  } catch (const std::exception& error) {
    // The run ends here: nothing half-edited is written, the tables are
    // closed and the report says why it stops. A failure while doing so
    // must not hide the error that ended the run.
    try {
      projects_.CancelEdits();
      projects_.CloseTables();
    } catch (const std::exception&) {
    }
    try {
      report.Line("");
      report.Line(error.what());
      report.Line("");
      report.Line(kProcessAborted);
      report.Close();
    } catch (const std::exception&) {
    }
    view.EditReport(report_path);
    throw;
  }

  report.Line("");
  report.Line(view.AbortRequested() ? kProcessAborted : kEndOfReport);
  report.Close();
  view.EditReport(report_path);
}

std::vector<TTopEntry> TProjectSynchronizer::LoadTops(const std::string& source_path) {
  projects_.OpenSource(source_path);
  strata::TStrataTable& table = projects_.StrataTable1;
  // The list leaves the Source session closed, also when loading fails.
  struct TCloseSource {
    TSyncProjects& Projects;
    ~TCloseSource() {
      Projects.StrataTable1.Close();
      Projects.CloseSourceSession();
    }
  } close{projects_};
  std::vector<TTopEntry> entries;
  projects_.SetupTable(table, TSide::Source, kTopDefinitionTable, kTopOrderIndex);
  for (table.First(); !table.GetEOF(); table.Next()) {
    if (table.FieldByName("ZID").AsInteger() != kTopsZone) continue;
    entries.push_back({.FID = table.FieldByName("FID").AsInteger(),
                       .Name = table.FieldByName("NAME").AsString(),
                       .Source = table.FieldByName("SOURCE").AsString()});
  }
  return entries;
}

void TProjectSynchronizer::CloseSessions() {
  projects_.CloseSessions();
}

}  // namespace morvasync
