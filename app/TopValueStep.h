// The top values step: for every Source top value (zone 1) of a selected
// top whose top and well the Target knows, appends the value when the
// Target well lacks it ("New Tops") and updates it when the Source value
// changed later ("Existing Tops"), honouring the locks.
#pragma once

#include "app/SyncRun.h"

namespace morvasync {

void UpdateTopsData(TSyncRun& run);

}  // namespace morvasync
