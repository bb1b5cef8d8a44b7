// The lookups that tie a Source record to the Target: the Target well of a
// Source well (through the UWI both projects share) and whether a user
// locked a field of a Target well.
#pragma once

#include <cstdint>
#include <string>

#include "components/StrataTable.h"

namespace morvasync {

// Field codes of the locked-field table for the well header and location
// records; item numbers above 0 guard the values of that item.
inline constexpr int32_t kLockWellHeader = -130;
inline constexpr int32_t kLockSymCode = -131;
inline constexpr int32_t kLockLocation = -100;
inline constexpr int32_t kLockSurfaceLocation = -101;
inline constexpr int32_t kLockBottomLocation = -102;
inline constexpr int32_t kLockCongress = -110;
inline constexpr int32_t kLockTexasLoc = -111;
inline constexpr int32_t kLockOffshore = -112;
// The well number of the locked-field records that hold for every well.
inline constexpr int32_t kEveryWell = -1;

// Whether `field_code` is locked for the well: the well's own record in
// "LCKFLDS" (index "WsnFid") decides, else the project-wide one, else not.
bool IsLocked(strata::TStrataTable& locks, int32_t wsn, int32_t field_code);

// The Target well number of the Source well `source_wsn`, 0 when it has
// none; `uwi` gets the Source well's UWI (empty when the Source has no such
// well) even when the Target has no counterpart. A well with an empty UWI
// has no counterpart: an empty identifier identifies nothing.
int32_t FindTargetWSN(strata::TStrataTable& source_uwi, strata::TStrataTable& target_uwi,
                      int32_t source_wsn, std::string& uwi);

}  // namespace morvasync
