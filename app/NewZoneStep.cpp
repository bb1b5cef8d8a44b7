#include "app/NewZoneStep.h"

#include <string>

#include "app/AdditionStep.h"
#include "app/BlobCopy.h"
#include "app/FieldCopy.h"
#include "app/ItemDefinitions.h"
#include "app/ZoneKind.h"
#include "app/ZoneLookup.h"

namespace morvasync {

namespace {

// The bounding tops of a zone are item numbers, which each project gives
// its tops itself: the Target's number of the Source top `source_fid` is
// that of its top of the same name and source code, 0 (no top) when the
// Target lacks it. StrataTable3 and StrataTable4 hold the item definitions.
int32_t TargetTopNumber(TSyncRun& run, int32_t source_fid) {
  strata::TStrataTable& source_definitions = run.Projects.StrataTable3;
  if (source_fid == 0 || !source_definitions.FindKey({source_fid, kTopsZone})) return 0;
  return FindFid(run.Projects.StrataTable4, kTopsZone,
                 source_definitions.FieldByName("NAME").AsString(),
                 source_definitions.FieldByName("SOURCE").AsString());
}

// Appends to StrataTable2 a copy of StrataTable1's current zone.
void AppendZone(TSyncRun& run) {
  strata::TStrataTable& source = run.Projects.StrataTable1;
  strata::TStrataTable& target = run.Projects.StrataTable2;
  const int32_t upper_top = TargetTopNumber(run, source.FieldByName("UTOPID").AsInteger());
  const int32_t lower_top = TargetTopNumber(run, source.FieldByName("LTOPID").AsInteger());
  target.Append();
  TEditScope append(target);
  CopyText(source, target, {"NAME", "DESC"});
  CopyInteger(source, target, {"KIND"});
  CopyText(source, target, {"UMODE", "LMODE"});
  target.FieldByName("UTOPID").SetAsInteger(upper_top);
  target.FieldByName("LTOPID").SetAsInteger(lower_top);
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
  TSyncProjects& projects = run.Projects;
  projects.SetupTable(projects.StrataTable3, TSide::Source, kItemDefinitionTable, kItemOrderIndex);
  projects.SetupTable(projects.StrataTable4, TSide::Target, kItemDefinitionTable, kItemOrderIndex);
  RunAdditionStep(run,
                  {.Status = "Scanning for New Zone Items",
                   .Table = kZoneTable,
                   .TargetIndex = "NameKey",
                   .Tag = "NEWZONES",
                   .Title = "New Zone Definitions",
                   .Closing = "New Zones Added"},
                  [&] { AddZoneIfNew(run); });
  projects.StrataTable3.Close();
  projects.StrataTable4.Close();
}

}  // namespace morvasync
