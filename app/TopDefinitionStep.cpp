/*
 * Appends to the Target's item definitions each Source top that the Target does not yet have.
 * UpdateTopsDefData gives RunAdditionStep the filtered scan settings and a callback. The callback
 * reads the current StrataTable1 record, checks it against the Target table and the item list, and
 * then records, reports and appends any new top.
 */
#include "app/TopDefinitionStep.h"

#include <string>

#include "app/AdditionStep.h"
#include "app/ItemDefinitions.h"
#include "app/NewItemDefinition.h"
#include "app/ZoneKind.h"

namespace morvasync {

namespace {

void AddTopIfNew(TSyncRun& run) {
  strata::TStrataTable& source = run.Projects.StrataTable1;
  const int32_t zid = source.FieldByName("ZID").AsInteger();
  // Records of other zones are still skipped here, whatever the scan's filter lets through.
  if (zid != kTopsZone) return;
  const int32_t fid = source.FieldByName("FID").AsInteger();
  const std::string name = source.FieldByName("NAME").AsString();
  const std::string code = source.FieldByName("SOURCE").AsString();
  // The item list also holds tops added earlier in this run, so a name and code that occur twice
  // in the Source are added only once.
  if (FindFid(run.Projects.StrataTable2, kTopsZone, name, code) != 0 ||
      run.Items.FindItemList(run.ReportOnly(), kTopsZone, fid, name, code) != 0) {
    return;
  }
  ++run.ChangeCount;
  // For example "Base" with code "K1" gives the label "Base [K1]".
  const std::string label = name + " [" + code + "]";
  const std::string description = source.FieldByName("DESC").AsString();
  run.ReportDifference(
      label + " - " + description + " Added",
      {.Name = label, .NewValue = description, .Action = TDifferenceAction::Added});
  // The item list entry is made before the definition is appended, so later lookups in the same
  // run find this top.
  run.Items.AddItemList(kTopsZone, fid, name, code);
  AppendItemDefinition(run, zid);
}

}  // namespace

void UpdateTopsDefData(TSyncRun& run) {
  RunAdditionStep(run,
                  {.Status = "Scanning for New Top Names",
                   .Table = kItemDefinitionTable,
                   .SourceIndex = kItemOrderIndex,
                   .SourceFilter = {.Text = kTopsFilter, .Filtered = true},
                   .TargetIndex = kItemOrderIndex,
                   .Tag = "NEWTOPS",
                   .Title = "New Tops Definitions",
                   .Closing = "New Tops Added"},
                  [&] { AddTopIfNew(run); });
}

}  // namespace morvasync
