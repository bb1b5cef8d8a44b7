// The Target zone that corresponds to a Source zone: the Target's zone of
// the same name, or in report-only mode the stand-in of a zone this run
// would have added (its Source zone number, from the item list).
#pragma once

#include <cstdint>
#include <string>

#include "app/SyncRun.h"

namespace morvasync {

struct TTargetZone {
  int32_t ZID = 0;  // 0: the Target has no such zone
  // The zone was added in this report-only run: ZID is a stand-in that
  // numbers nothing in the Target, so the Target holds none of its items.
  bool AddedInRun = false;
};

// The Target zone named `zone_name` (ZonedefTable2); failing that, the
// item list's stand-in for the zone `source_zid` added in this run.
TTargetZone FindTargetZone(TSyncRun& run, int32_t source_zid, const std::string& zone_name);

// The Source zone's name (ZonedefTable1); failing that, in report-only
// mode, the name the item list holds for a zone added in this run. Empty
// when neither knows the zone.
std::string SourceZoneName(TSyncRun& run, int32_t source_zid);

}  // namespace morvasync
