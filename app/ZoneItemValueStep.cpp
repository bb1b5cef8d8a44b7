#include "app/ZoneItemValueStep.h"

#include <string>

#include "app/ItemDefinitions.h"
#include "app/TargetZone.h"
#include "app/ValueRecords.h"
#include "app/ValueStep.h"
#include "app/WellMapping.h"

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
  const std::string zone_name = SourceZoneName(run, zid);
  if (zone_name.empty()) return;
  const TTargetZone zone = FindTargetZone(run, zid, zone_name);
  if (zone.ZID == 0) return;

  TValueItem item{.Zone = zone.ZID, .Label = zone_name + " - " + name, .Source = code};
  if (!zone.AddedInRun) item.TargetFID = FindFid(projects.StrataTable4, zone.ZID, name, code);
  if (item.TargetFID == 0) {
    item.TargetFID = run.Items.FindItemList(run.ReportOnly(), zid, fid, name, code);
    item.AddedInRun = item.TargetFID != 0;
  }
  if (item.TargetFID == 0) return;

  run.CurrentWSN = wsn;
  item.TargetWSN = FindTargetWSN(projects.WSNTable1, projects.WSNTable2, wsn, item.UWI);
  // New wells are never added: a value of a well the Target lacks stays out.
  if (item.TargetWSN == 0) return;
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
