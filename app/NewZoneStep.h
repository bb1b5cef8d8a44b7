// The new zones step: appends to the Target's zone definitions every named
// user zone of the Source that the Target has under no zone of that name.
// The Target numbers the new zones itself.
#pragma once

#include "app/SyncRun.h"

namespace morvasync {

void UpdateNewZones(TSyncRun& run);

}  // namespace morvasync
