/*
 * Turns the option flags into the operations text that the report header and the run confirmation
 * show, one line per set flag.
 */
#include "app/SyncOptions.h"

#include <utility>

namespace morvasync {

std::string OperationsText(const TSyncOptions& options) {
  // The order of this table fixes the order of the lines, which matches the order in which the
  // steps run.
  const std::pair<bool, const char*> operations[] = {
      {options.Well, "Update Well Headers for Existing Wells"},
      {options.WellZone, "Update Well Zone"},
      {options.Loc, "Update Locations"},
      {options.AddTops, "Add New Tops"},
      {options.UpdateTops, "Update Existing Tops"},
      {options.Zones, "Add New Zones"},
      {options.NewZoneItems, "Add New Zone Items"},
      {options.ZoneItems, "Update Existing Zone Items"},
  };
  std::string text;
  for (const auto& [selected, line] : operations) {
    if (!selected) continue;
    // The break goes only between lines, so a single choice gives no break and no choice gives
    // empty text.
    if (!text.empty()) text += kLineBreak;
    text += line;
  }
  return text;
}

}  // namespace morvasync
