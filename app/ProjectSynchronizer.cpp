#include "app/ProjectSynchronizer.h"

#include <ctime>
#include <exception>

#include "app/ItemDefinitions.h"
#include "app/LocationStep.h"
#include "app/NewZoneStep.h"
#include "app/ReportLines.h"
#include "app/SyncReport.h"
#include "app/SyncRun.h"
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

void WriteHeader(TSyncReport& report, int64_t now, const TRunChoice& choice, bool report_only) {
  report.Line(ReportTitleLine(now));
  report.Line("");
  report.Line("Source Project : " + choice.SourcePath);
  report.Line("Target Project : " + choice.TargetPath);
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

}  // namespace

TProjectSynchronizer::TProjectSynchronizer(TClock clock)
    : clock_(clock != nullptr ? clock : &SystemClock) {}

void TProjectSynchronizer::Run(const TRunChoice& choice, ISyncRunView& view) {
  DeleteItemList();
  const std::string report_path = view.ReportFolder() + "/" + kReportFileName;
  TSyncReport report(report_path);
  WriteHeader(report, clock_(), choice, view.ReportOnly());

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
