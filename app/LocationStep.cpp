/*
 * Syncs the LOCAT table for each Source well record that ForEachNewerWellRecord passes. Surface
 * and bottom coordinates are compared as floats; the change date and the three land-description
 * BLOBs are copied. Each part is skipped when its lock code is set on the Target well. Without
 * CHGDATE on both sides the step only warns.
 */
#include "app/LocationStep.h"

#include <initializer_list>
#include <string>

#include "app/BlobCopy.h"
#include "app/FieldPrimitives.h"
#include "app/NewerWellRecords.h"
#include "app/ReportLines.h"
#include "app/WellMapping.h"

namespace morvasync {

namespace {

constexpr std::initializer_list<const char*> kSurfaceFields = {"LAT", "LON", "X", "Y"};
constexpr std::initializer_list<const char*> kBottomFields = {"BOTLAT", "BOTLON", "BOTX", "BOTY"};

// The land description BLOBs and the lock codes that guard them.
struct TLandBlob {
  const char* Field;
  int32_t LockCode;
};
constexpr TLandBlob kLandBlobs[] = {
    {"CONGRESS", kLockCongress}, {"TEXASLOC", kLockTexasLoc}, {"OFFSHORE", kLockOffshore}};

void UpdateLocation(TSyncRun& run, int32_t target_wsn, const std::string& uwi) {
  strata::TStrataTable& source = run.Projects.StrataTable1;
  strata::TStrataTable& target = run.Projects.StrataTable2;
  strata::TStrataTable& locks = run.Projects.FLDLCKTable;
  // The location lines carry the Source well number.
  const auto compare = [&](std::initializer_list<const char*> fields) {
    for (const char* field : fields) {
      UpdateTableFloat(run, source, target, field, uwi, run.CurrentWSN);
    }
  };

  // Every well passed in counts as one change, whether or not any field differs.
  ++run.ChangeCount;
  target.Edit();
  // The edit opened on the line before is handed to TEditScope and ended by Finish with the
  // report-only flag.
  TEditScope edit(target);
  if (!IsLocked(locks, target_wsn, kLockSurfaceLocation)) compare(kSurfaceFields);
  if (!IsLocked(locks, target_wsn, kLockBottomLocation)) compare(kBottomFields);
  // CHGDATE is copied without comparison or report line, and only on runs that write.
  if (!run.ReportOnly()) {
    target.FieldByName("CHGDATE").SetAsFloat(source.FieldByName("CHGDATE").AsFloat());
  }
  for (const TLandBlob& blob : kLandBlobs) {
    // BLOBs are copied without comparison or report line, so a report-only run shows nothing for
    // them.
    if (!IsLocked(locks, target_wsn, blob.LockCode) && !run.ReportOnly()) {
      CopyBlob(run.View.Prompts(), source, target, blob.Field);
    }
  }
  edit.Finish(run.ReportOnly());
}

}  // namespace

void UpdateLocatData(TSyncRun& run) {
  TSyncProjects& projects = run.Projects;
  run.ChangeCount = 0;
  run.View.ProcessMessages();
  projects.SetupTable(projects.StrataTable1, TSide::Source, "LOCAT");
  projects.SetupTable(projects.StrataTable2, TSide::Target, "LOCAT");
  strata::TStrataTable& source = projects.StrataTable1;
  strata::TStrataTable& target = projects.StrataTable2;
  // CHGDATE is written to the Target, so both sides need it; without it the step warns and returns
  // before any report section begins.
  if (source.FindField("CHGDATE") == nullptr || target.FindField("CHGDATE") == nullptr) {
    run.View.Prompts().WarningMsg(kNoLocationChangeDate);
    return;
  }

  run.BeginSection("LOC", "Location Data");
  const int32_t count = source.RecordCount();
  run.SourceContains(count);
  run.View.SetStatus("Updating Location Data (" + CountText(count) + " Records)");
  ForEachNewerWellRecord(run, kLockLocation, [&](int32_t target_wsn, const std::string& uwi) {
    UpdateLocation(run, target_wsn, uwi);
  });

  source.Close();
  target.Close();
  run.EndSection(CountText(run.ChangeCount) + " Location Records Updated");
}

}  // namespace morvasync
