/*
 * Updates the Target's well headers from the Source. UpdateWellData opens both "WELL" tables and
 * lets ForEachNewerWellRecord choose the matched wells; UpdateWell then works on the current
 * records of StrataTable1 and StrataTable2. Integer, date and blob fields are copied outright
 * unless the run only reports. The text fields go through UpdateTableString, which gets the well's
 * UWI and Target number.
 */
#include "app/WellHeaderStep.h"

#include <initializer_list>
#include <string>

#include "app/BlobCopy.h"
#include "app/FieldPrimitives.h"
#include "app/NewerWellRecords.h"
#include "app/ReportLines.h"
#include "app/WellMapping.h"

namespace morvasync {

namespace {

// Compared as text, in this order, before SYMCODE and after it.
constexpr std::initializer_list<const char*> kElevationFields = {"ELEV_ZID", "ELEV_FID"};
constexpr std::initializer_list<const char*> kNameFields = {"LABEL", "SHORTNAME", "WELLNAME"};
constexpr std::initializer_list<const char*> kDescriptionFields = {
    "OPERATOR", "HISTOPER", "LEASENAME", "LEASENUMBER", "FIELDNAME",
    "FMATTD",   "PRODFM",   "COUNTY",    "STATE"};

void UpdateWell(TSyncRun& run, int32_t target_wsn, const std::string& uwi) {
  strata::TStrataTable& source = run.Projects.StrataTable1;
  strata::TStrataTable& target = run.Projects.StrataTable2;
  const auto compare = [&](std::initializer_list<const char*> fields) {
    for (const char* field : fields) UpdateTableString(run, source, target, field, uwi, target_wsn);
  };

  // Counted before any comparison, so each visited well adds one to the closing count, whether or
  // not any field differs.
  ++run.ChangeCount;
  target.Edit();
  TEditScope edit(target);
  const bool report_only = run.ReportOnly();
  // SYMBOL and FLAGS are copied as integers without a comparison, so no difference is ever
  // reported for them.
  for (const char* field : {"SYMBOL", "FLAGS"}) {
    if (!report_only) target.FieldByName(field).SetAsInteger(source.FieldByName(field).AsInteger());
  }
  compare(kElevationFields);
  if (!report_only)
    target.FieldByName("CHGDATE").SetAsFloat(source.FieldByName("CHGDATE").AsFloat());
  compare(kNameFields);
  // SYMCODE is compared only when no lock record marks kLockSymCode as locked; the well's own lock
  // record is checked first, then the project-wide one.
  if (!IsLocked(run.Projects.FLDLCKTable, target_wsn, kLockSymCode)) compare({"SYMCODE"});
  compare(kDescriptionFields);
  if (!run.ReportOnly()) CopyBlob(run.View.Prompts(), source, target, "REMARKS");
  edit.Finish(run.ReportOnly());
}

}  // namespace

void UpdateWellData(TSyncRun& run) {
  TSyncProjects& projects = run.Projects;
  run.ChangeCount = 0;
  run.BeginSection("WELL", "Well Header Data");
  run.View.ProcessMessages();
  projects.SetupTable(projects.StrataTable1, TSide::Source, "WELL");
  projects.SetupTable(projects.StrataTable2, TSide::Target, "WELL");
  strata::TStrataTable& source = projects.StrataTable1;
  strata::TStrataTable& target = projects.StrataTable2;

  run.View.SetStatus("Updating Well Data");
  run.SourceContains(source.RecordCount());
  ForEachNewerWellRecord(run, kLockWellHeader, [&](int32_t target_wsn, const std::string& uwi) {
    UpdateWell(run, target_wsn, uwi);
  });

  source.Close();
  target.Close();
  run.EndSection(CountText(run.ChangeCount) + " Well Headers Updated");
}

}  // namespace morvasync
