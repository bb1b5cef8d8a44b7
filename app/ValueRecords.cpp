/*
 * Decides, for each Source value record, whether it is appended, updated, only reported or left
 * alone. It works on StrataTable1, which stands on the Source record, and on StrataTable2, the
 * Target value table. A step calls FindTargetItemAndWell first, to fill a TValueItem and set
 * run.CurrentWSN, and then SyncValueRecord. SyncValueRecord tries AddZoneItem and reaches
 * UpdateValue only when the Target record exists and the Source is newer. Every append or update
 * adds to run.ChangeCount and reports through ReportDifference.
 */
#include "app/ValueRecords.h"

#include "app/BlobCopy.h"
#include "app/FieldCopy.h"
#include "app/FieldPrimitives.h"
#include "app/ReportLines.h"
#include "app/WellMapping.h"
#include "app/ZoneKind.h"

namespace morvasync {

namespace {

// The label of the "ADDED" lines: the name as it is, followed by " [", the
// source code and "]" when the code is not empty.
std::string AddedLabel(const std::string& item_name, const std::string& source_code) {
  if (source_code.empty()) return item_name;
  return item_name + " [" + source_code + "]";
}

// Reports the Source value (StrataTable1's Z) of the item as added to the
// Target well.
void ReportAddedValue(TSyncRun& run, int32_t target_wsn, const std::string& uwi,
                      const std::string& item_name, const std::string& source_code) {
  const std::string label = AddedLabel(item_name, source_code);
  // Z is read from the Source record, so StrataTable1 must still stand on that value.
  const std::string value = FmtZ(run.Projects.StrataTable1.FieldByName("Z").AsFloat());
  run.ReportDifference(ItemChangeLine(target_wsn, uwi, label, "ADDED", value),
                       {.SourceWSN = run.CurrentWSN,
                        .TargetWSN = target_wsn,
                        .UWI = uwi,
                        .Name = label,
                        .NewValue = value,
                        .Action = TDifferenceAction::Added});
}

void UpdateValue(TSyncRun& run, const TValueItem& item) {
  strata::TStrataTable& source = run.Projects.StrataTable1;
  strata::TStrataTable& target = run.Projects.StrataTable2;
  // Each Update primitive gets the field name together with the item's UWI, Target well, label and
  // code for its report line.
  const auto compare = [&](auto primitive, const char* field) {
    primitive(run, source, target, field, item.UWI, item.TargetWSN, item.Label, item.Source);
  };

  // This counts one change per record, however many fields differ.
  ++run.ChangeCount;
  target.Edit();
  TEditScope edit(target);
  const bool report_only = run.ReportOnly();
  compare(UpdateTableFloatZ, "Z");
  // In report-only mode only Z, SYMBOL and QUALITY pass through the compare-and-report primitives;
  // the unreported fields are not copied.
  if (!report_only) CopyFloat(source, target, {"POSTDEPTH"});
  compare(UpdateTableIntegerZ, "SYMBOL");
  compare(UpdateTableStringZ, "QUALITY");
  if (!report_only) {
    CopyInteger(source, target, {"TEXTLEN"});
    CopyFloat(source, target, {"CHGDATE"});
    CopyBlob(run.View.Prompts(), source, target, "TEXT");
  }
  edit.Finish(report_only);
}

}  // namespace

bool AddsNewValues(const TSyncOptions& options, int32_t zone) {
  return zone == kTopsZone ? options.AddTops : options.NewZoneItems;
}

bool AddZoneItem(TSyncRun& run, int32_t target_wsn, int32_t zone, int32_t target_fid,
                 const std::string& uwi, const std::string& item_name,
                 const std::string& source_code) {
  strata::TStrataTable& source = run.Projects.StrataTable1;
  strata::TStrataTable& target = run.Projects.StrataTable2;
  // The key order (FID, WSN) follows the table's primary index.
  if (target.FindKey({target_fid, target_wsn})) return false;
  if (!AddsNewValues(run.Options(), zone)) return false;

  ++run.ChangeCount;
  target.Append();
  TEditScope append(target);
  target.FieldByName("WSN").SetAsInteger(target_wsn);
  target.FieldByName("FID").SetAsInteger(target_fid);
  target.FieldByName("ZID").SetAsInteger(zone);
  ReportAddedValue(run, target_wsn, uwi, item_name, source_code);
  CopyFloat(source, target, {"Z", "POSTDEPTH"});
  CopyInteger(source, target, {"SYMBOL"});
  CopyText(source, target, {"QUALITY"});
  CopyInteger(source, target, {"TEXTLEN"});
  CopyFloat(source, target, {"CHGDATE"});
  // Every other field is copied even in report-only mode, because the append is cancelled at
  // Finish; the BLOB is copied only in a full run.
  if (!run.ReportOnly()) AppendBlob(run.View.Prompts(), source, target, "TEXT");
  append.Finish(run.ReportOnly());
  return true;
}

bool FindTargetItemAndWell(TSyncRun& run, const TSourceItem& source_item, int32_t wsn,
                           TValueItem& item) {
  // A TargetFID that the caller already found skips the item list lookup.
  if (item.TargetFID == 0) {
    item.TargetFID = run.Items.FindItemList(run.ReportOnly(), source_item.Zone, source_item.FID,
                                            source_item.Name, source_item.Source);
    item.AddedInRun = item.TargetFID != 0;
  }
  if (item.TargetFID == 0) return false;
  // CurrentWSN is set even when the well lookup below fails.
  run.CurrentWSN = wsn;
  TSyncProjects& projects = run.Projects;
  item.TargetWSN = FindTargetWSN(projects.WSNTable1, projects.WSNTable2, wsn, item.UWI);
  return item.TargetWSN != 0;
}

void SyncValueRecord(TSyncRun& run, const TValueItem& item, TValueChoices choices) {
  if (item.AddedInRun) {
    // Its definition was cancelled, so neither locks nor values of the
    // stand-in number mean anything in the Target.
    if (AddsNewValues(run.Options(), item.Zone)) {
      ++run.ChangeCount;
      ReportAddedValue(run, item.TargetWSN, item.UWI, item.Label, item.Source);
    }
    return;
  }
  // A locked value is neither added nor updated.
  if (IsLocked(run.Projects.FLDLCKTable, item.TargetWSN, item.TargetFID)) return;
  if (AddZoneItem(run, item.TargetWSN, item.Zone, item.TargetFID, item.UWI, item.Label,
                  item.Source)) {
    return;
  }
  if (!choices.UpdateExisting) return;
  strata::TStrataTable& source = run.Projects.StrataTable1;
  strata::TStrataTable& target = run.Projects.StrataTable2;
  // AddZoneItem also returns false when the choices add no values, so a missing record can reach
  // this point and the message.
  if (!target.FindKey({item.TargetFID, item.TargetWSN})) {
    run.View.Prompts().ErrorMsg("findkey failed wsn=" + CountText(run.CurrentWSN) +
                                " fid2=" + CountText(item.TargetFID));
    return;
  }
  // The negated > skips equal dates: 45000.5 against 45000.5 leaves the record as it is.
  if (!(source.FieldByName("CHGDATE").AsFloat() > target.FieldByName("CHGDATE").AsFloat())) {
    return;
  }
  UpdateValue(run, item);
}

}  // namespace morvasync
