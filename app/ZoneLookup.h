// Looking up zones (a "ZONEDEF" table: zone number ZID on the primary
// index, NAME) by number and by name. Zones are matched between projects by
// name, since each project numbers its zones itself.
#pragma once

#include <cstdint>
#include <string>

#include "components/StrataTable.h"

namespace morvasync {

inline constexpr const char* kZoneTable = "ZONEDEF";

// The NAME of the zone numbered `zid`, empty when there is none. The table
// must be on its primary index.
std::string GetZoneName(strata::TStrataTable& zones, int32_t zid);

// The ZID of the first zone, from the table's first record on, whose NAME
// is exactly `name` (letter case counts); 0 when there is none.
int32_t GetZoneZID(strata::TStrataTable& zones, const std::string& name);

}  // namespace morvasync
