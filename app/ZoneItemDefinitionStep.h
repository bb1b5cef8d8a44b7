// The new zone item definitions step, for the well zone or for the user
// zones: appends to the Target's item definitions every item of the
// Source's zones that the Target's zone of the same name lacks, matched by
// name and source code ignoring letter case.
#pragma once

#include "app/SyncRun.h"
#include "app/ZoneKind.h"

namespace morvasync {

void UpdateZoneDefData(TSyncRun& run, TZoneKind kind);

}  // namespace morvasync
