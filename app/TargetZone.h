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

// The Target zone of the Source zone `source_zid`, and in `zone_name` the
// zone's name: the Source's name for the zone (ZonedefTable1) or, failing
// that, the name the item list holds for it; then the Target zone of that
// name (ZonedefTable2) or, failing that, the item list's stand-in for a
// zone added in this run. ZID 0 when the zone has no name or no Target
// counterpart.
TTargetZone FindTargetZone(TSyncRun& run, int32_t source_zid, std::string& zone_name);

}  // namespace morvasync
