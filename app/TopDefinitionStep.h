// The new top definitions step: appends to the Target's item definitions
// every top (zone 1) of the Source that the Target lacks, matched by name
// and source code ignoring letter case, never by item number.
#pragma once

#include "app/SyncRun.h"

namespace morvasync {

void UpdateTopsDefData(TSyncRun& run);

}  // namespace morvasync
