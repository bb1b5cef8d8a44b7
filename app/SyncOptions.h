// What the user ticked under "Data To Update", and the texts derived from it
// that the confirmation and the report share.
#pragma once

#include <string>

namespace morvasync {

// The eight "Data To Update" choices. Field order is the order in which the
// settings file stores them; the operations text uses its own order.
struct TSyncOptions {
  bool Well = false;          // ckWell, "Well Headers"
  bool UpdateTops = false;    // ckUpdateTops, "Existing Tops"
  bool AddTops = false;       // ckAddTops, "New Tops"
  bool Loc = false;           // ckLoc, "Locations"
  bool NewZoneItems = false;  // ckNewZoneItems, "New User Zone Items"
  bool ZoneItems = false;     // ckZoneItems, "Existing User Zone Items"
  bool Zones = false;         // ckZones, "New Zones"
  bool WellZone = false;      // ckWellZone, "Well Zone Items"

  bool operator==(const TSyncOptions&) const = default;
};

inline constexpr const char* kLineBreak = "\r\n";

// One line per selected operation in run order, joined with CR LF; empty
// when nothing is selected.
std::string OperationsText(const TSyncOptions& options);

}  // namespace morvasync
