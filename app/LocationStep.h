// The locations step: updates the "LOCAT" record of every Target well whose
// Source location changed later, honouring the locks of the location, its
// surface and bottom-hole positions and its land description records.
#pragma once

#include "app/SyncRun.h"

namespace morvasync {

inline constexpr const char* kNoLocationChangeDate =
    "Location Tables were created prior to \"change date\" field.\r"
    "Unable to synchronize location tables.";

void UpdateLocatData(TSyncRun& run);

}  // namespace morvasync
