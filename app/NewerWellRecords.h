// The record loop shared by the steps that keep one record per well (well
// headers, locations): walk the step's Source table, find each well's
// Target record, and hand on those whose Source record changed later.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/SyncRun.h"

namespace morvasync {

// Walks StrataTable1 (the Source table) from its first record with the
// abort test, setting CurrentWSN. A record is handed to `update`, with the
// Target well number and the UWI, when its well has a Target counterpart,
// StrataTable2 (the Target table, primary index on the well number) has a
// record for it, `record_lock` is not locked for that well, and the Source
// CHGDATE is later than the Target's. The Target table then stands on that
// record.
void ForEachNewerWellRecord(TSyncRun& run, int32_t record_lock,
                            const std::function<void(int32_t, const std::string&)>& update);

}  // namespace morvasync
