#include "app/TargetZone.h"

#include "app/ZoneLookup.h"

namespace morvasync {

namespace {

// The item number of the item-list entries that stand for zones.
constexpr int32_t kZoneEntry = 0;

// The Source's name for the zone; failing that, in report-only mode, the
// name the item list holds for a zone added in this run.
std::string SourceZoneName(TSyncRun& run, int32_t source_zid) {
  std::string name = GetZoneName(run.Projects.ZonedefTable1, source_zid);
  if (name.empty()) {
    std::string unused;
    run.Items.FindNameInItemList(run.ReportOnly(), source_zid, kZoneEntry, name, unused);
  }
  return name;
}

}  // namespace

TTargetZone FindTargetZone(TSyncRun& run, int32_t source_zid, std::string& zone_name) {
  zone_name = SourceZoneName(run, source_zid);
  if (zone_name.empty()) return {};
  const int32_t zid = GetZoneZID(run.Projects.ZonedefTable2, zone_name);
  if (zid != 0) return {.ZID = zid};
  const int32_t stand_in =
      run.Items.FindItemList(run.ReportOnly(), source_zid, kZoneEntry, zone_name, {});
  return {.ZID = stand_in, .AddedInRun = stand_in != 0};
}

}  // namespace morvasync
