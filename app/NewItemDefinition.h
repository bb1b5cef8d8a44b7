// Adding an item definition ("ZFLDDEF") that the Target lacks: a copy of
// the Source definition under the Target's zone number. The Target table
// numbers the new item (FID) itself.
#pragma once

#include <cstdint>

#include "app/SyncRun.h"

namespace morvasync {

// Appends to StrataTable2 a copy of StrataTable1's current definition with
// ZID `target_zone`, then cancels it in report-only mode or posts it.
// UNITS and NDEC, which only some versions of the table have, are copied
// when both tables have them.
void AppendItemDefinition(TSyncRun& run, int32_t target_zone);

}  // namespace morvasync
