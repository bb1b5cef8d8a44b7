#include "app/NewZoneStep.h"

#include <string>

#include "app/AdditionStep.h"
#include "app/BlobCopy.h"
#include "app/FieldCopy.h"
#include "app/ZoneKind.h"
#include "app/ZoneLookup.h"

namespace morvasync {

namespace {

// Appends to StrataTable2 a copy of StrataTable1's current zone.
void AppendZone(TSyncRun& run) {
  strata::TStrataTable& source = run.Projects.StrataTable1;
  strata::TStrataTable& target = run.Projects.StrataTable2;
  target.Append();
  TEditScope append(target);
  CopyText(source, target, {"NAME", "DESC"});
  CopyInteger(source, target, {"KIND"});
  CopyText(source, target, {"UMODE", "LMODE"});
  CopyInteger(source, target, {"UTOPID", "LTOPID"});
  CopyFloat(source, target, {"UDEPTH", "LDEPTH", "UOFFSET", "LOFFSET", "ADDDATE", "CHGDATE"});
  if (!run.ReportOnly()) AppendBlob(run.View.Prompts(), source, target, "REMARKS");
  append.Finish(run.ReportOnly());
}

void AddZoneIfNew(TSyncRun& run) {
  strata::TStrataTable& source = run.Projects.StrataTable1;
  const int32_t zid = source.FieldByName("ZID").AsInteger();
  const std::string name = source.FieldByName("NAME").AsString();
  if (zid < kFirstUserZone || name.empty()) return;
  // Zones posted through StrataTable2 are seen here too.
  if (GetZoneZID(run.Projects.ZonedefTable2, name) != 0) return;
  ++run.ChangeCount;
  const std::string description = source.FieldByName("DESC").AsString();
  run.ReportDifference("ZONE: " + name + " - " + description + "  Added",
                       {.Name = name, .NewValue = description, .Action = TDifferenceAction::Added});
  run.Items.AddItemList(zid, 0, name, {});
  AppendZone(run);
}

}  // namespace

void UpdateNewZones(TSyncRun& run) {
  RunAdditionStep(run,
                  {.Status = "Scanning for New Zone Items",
                   .Table = kZoneTable,
                   .TargetIndex = "NameKey",
                   .Tag = "NEWZONES",
                   .Title = "New Zone Definitions",
                   .Closing = "New Zones Added"},
                  [&] { AddZoneIfNew(run); });
}

}  // namespace morvasync
