#include "app/ZoneItemValueStep.h"

#include <string>

#include "app/ItemDefinitions.h"
#include "app/TargetZone.h"
#include "app/ValueRecords.h"
#include "app/ValueStep.h"

namespace morvasync {

namespace {

void SyncZoneValue(TSyncRun& run) {
  TSyncProjects& projects = run.Projects;
  strata::TStrataTable& source = projects.StrataTable1;
  const int32_t zid = source.FieldByName("ZID").AsInteger();
  const int32_t wsn = source.FieldByName("WSN").AsInteger();
  const int32_t fid = source.FieldByName("FID").AsInteger();
  strata::TStrataTable& source_definitions = projects.StrataTable3;
  if (!source_definitions.FindKey({fid, zid})) return;
  const std::string name = source_definitions.FieldByName("NAME").AsString();
  const std::string code = source_definitions.FieldByName("SOURCE").AsString();

  // The Target's zone of the same name: in the Target the Source's zone
  // number may be another zone, holding items of the same names.
  std::string zone_name;
  const TTargetZone zone = FindTargetZone(run, zid, zone_name);
  if (zone.ZID == 0) return;

  TValueItem item{.Zone = zone.ZID, .Label = zone_name + " - " + name, .Source = code};
  // A zone added in this run has no items in the Target.
  if (!zone.AddedInRun) item.TargetFID = FindFid(projects.StrataTable4, zone.ZID, name, code);
  if (!FindTargetItemAndWell(run, {zid, fid, name, code}, wsn, item)) return;
  SyncValueRecord(run, item, {.UpdateExisting = true});
}

}  // namespace

void UpdateZonesData(TSyncRun& run, TZoneKind kind) {
  const std::string word = ZoneKindTexts(kind).ValueWord;
  RunValueStep(run,
               {.OpeningStatus = "Opening Zdata Data Tables",
                .SourceFilter = ZoneKindTexts(kind).SourceFilter,
                .Tag = word + "ZONEITEMS",
                .Title = word + " Zone Data",
                .UpdatingStatus = "Updating " + word + " Zone Items",
                .Closing = word + " Zone Items Updated"},
               [&] { SyncZoneValue(run); });
}

}  // namespace morvasync
