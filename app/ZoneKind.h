// The zones of a project's item data and the two kinds of zone item steps.
// Zone number 1 holds the tops, 2 the well zone items, 3 and above the
// user zones; each project numbers its user zones itself.
#pragma once

#include <cstdint>

namespace morvasync {

inline constexpr int32_t kTopsZone = 1;
inline constexpr int32_t kWellZone = 2;
inline constexpr int32_t kFirstUserZone = 3;
// The filter of the tops among item definitions and values.
inline constexpr const char* kTopsFilter = "ZID=1";

// The zone item steps run for the well zone or for the user zones; the
// values are those the run steps are called with.
enum class TZoneKind : int { User = 0, Well = 1 };

// The texts and the Source filter of a kind.
struct TZoneKindTexts {
  const char* DefinitionWord;  // "WELLZONE", "ZONE": new item definitions
  const char* ValueWord;       // "WELL", "USER": item values
  const char* SourceFilter;    // the Source item definitions or values of the kind
};

constexpr TZoneKindTexts ZoneKindTexts(TZoneKind kind) {
  return kind == TZoneKind::Well ? TZoneKindTexts{"WELLZONE", "WELL", "ZID=2"}
                                 : TZoneKindTexts{"ZONE", "USER", "ZID>2"};
}

}  // namespace morvasync
