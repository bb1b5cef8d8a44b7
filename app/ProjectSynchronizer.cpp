#include "app/ProjectSynchronizer.h"

#include <ctime>
#include <exception>

#include "app/ItemDefinitions.h"
#include "app/LocationStep.h"
#include "app/NewZoneStep.h"
#include "app/ProjectFolder.h"
#include "app/ReportLines.h"
#include "app/SyncReport.h"
#include "app/SyncRun.h"
#include "app/TableBackup.h"
#include "app/TopDefinitionStep.h"
#include "app/TopValueStep.h"
#include "app/WellHeaderStep.h"
#include "app/ZoneItemDefinitionStep.h"
#include "app/ZoneItemValueStep.h"
#include "app/ZoneKind.h"

namespace morvasync {

namespace {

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
// "New User Zone Items" adds the item definitions only: new user zone
// values come with "Existing User Zone Items".
void RunSteps(TSyncRun& run) {
  const auto aborted = [&] { return run.View.AbortRequested(); };
  if (run.Options().Well) UpdateWellData(run);
  if (aborted()) return;
  if (run.Options().WellZone) {
    UpdateZoneDefData(run, TZoneKind::Well);
    if (aborted()) return;
    UpdateZonesData(run, TZoneKind::Well);
    if (aborted()) return;
  }
  if (run.Options().Loc) UpdateLocatData(run);
  if (aborted()) return;
  if (run.Options().AddTops) UpdateTopsDefData(run);
  if (aborted()) return;
  if (run.Options().UpdateTops || run.Options().AddTops) UpdateTopsData(run);
  if (aborted()) return;
  if (run.Options().Zones) UpdateNewZones(run);
  if (aborted()) return;
  if (run.Options().NewZoneItems) UpdateZoneDefData(run, TZoneKind::User);
  if (aborted()) return;
  if (run.Options().ZoneItems) UpdateZonesData(run, TZoneKind::User);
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
      TSyncProjects::CloseFiltered(Projects.StrataTable1);
      Projects.CloseSourceSession();
    }
  } close{projects_};
  std::vector<TTopEntry> entries;
  projects_.SetupTable(table, TSide::Source, kItemDefinitionTable, kItemOrderIndex,
                       {.Text = kTopsFilter, .Filtered = true});
  for (table.First(); !table.GetEOF(); table.Next()) {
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
