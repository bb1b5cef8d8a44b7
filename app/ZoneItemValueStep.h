// The zone item values step, for the well zone or for the user zones: for
// every Source value of a zone item whose zone, item and well the Target
// knows, appends the value when the Target well lacks it ("New User Zone
// Items") and updates it when the Source value changed later, honouring
// the locks. Values go under the Target's own zone and item numbers.
#pragma once

#include "app/SyncRun.h"
#include "app/ZoneKind.h"

namespace morvasync {

void UpdateZonesData(TSyncRun& run, TZoneKind kind);

}  // namespace morvasync
