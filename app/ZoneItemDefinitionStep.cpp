/*
 * Adds to the Target the zone item definitions it lacks. UpdateZoneDefData gives RunAdditionStep
 * the texts and Source filter of the zone kind. AddItemIfNew then runs on each Source definition
 * in StrataTable1: it finds the Target zone of the same name and checks both the Target's items
 * and the run's item list. Only when neither has the item does it report and append it.
 */
#include "app/ZoneItemDefinitionStep.h"

#include <string>

#include "app/AdditionStep.h"
#include "app/ItemDefinitions.h"
#include "app/NewItemDefinition.h"
#include "app/TargetZone.h"

namespace morvasync {

namespace {

void AddItemIfNew(TSyncRun& run, TZoneKind kind) {
  strata::TStrataTable& source = run.Projects.StrataTable1;
  const int32_t zid = source.FieldByName("ZID").AsInteger();
  // For the user kind, zone numbers below kFirstUserZone (the tops and the well zone) are skipped
  // even when the filter lets them through.
  if (kind != TZoneKind::Well && zid < kFirstUserZone) return;
  const int32_t fid = source.FieldByName("FID").AsInteger();
  const std::string name = source.FieldByName("NAME").AsString();
  const std::string code = source.FieldByName("SOURCE").AsString();
  std::string zone_name;
  const TTargetZone zone = FindTargetZone(run, zid, zone_name);
  if (zone.ZID == 0) return;
  // A zone added in this run has no items in the Target; its stand-in
  // number may well number another Target zone.
  if ((!zone.AddedInRun && FindFid(run.Projects.StrataTable2, zone.ZID, name, code) != 0) ||
      run.Items.FindItemList(run.ReportOnly(), zid, fid, name, code) != 0) {
    return;
  }
  ++run.ChangeCount;
  const std::string label = zone_name + " - " + name + " [" + code + "]";
  const std::string description = source.FieldByName("DESC").AsString();
  run.ReportDifference(
      label + " - " + description + " Added",
      {.Name = label, .NewValue = description, .Action = TDifferenceAction::Added});
  run.Items.AddItemList(zid, fid, name, code);
  AppendItemDefinition(run, zone.ZID);
}

}  // namespace

void UpdateZoneDefData(TSyncRun& run, TZoneKind kind) {
  const std::string word = ZoneKindTexts(kind).DefinitionWord;
  RunAdditionStep(run,
                  {.Status = "Scanning for New " + word + " Items",
                   .Table = kItemDefinitionTable,
                   .SourceIndex = kItemOrderIndex,
                   .SourceFilter = {.Text = ZoneKindTexts(kind).SourceFilter, .Filtered = true},
                   .TargetIndex = kItemOrderIndex,
                   .Tag = "NEW" + word + "ITEMS",
                   .Title = "New " + word + " Item Definitions",
                   .Closing = "New " + word + " Items Added"},
                  [&] { AddItemIfNew(run, kind); });
}

}  // namespace morvasync
