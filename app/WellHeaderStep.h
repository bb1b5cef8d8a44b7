// The well headers step: updates the "WELL" record of every Target well
// whose Source record changed later, field by field, honouring the locks.
// New wells are never added.
#pragma once

#include "app/SyncRun.h"

namespace morvasync {

void UpdateWellData(TSyncRun& run);

}  // namespace morvasync
