/*
 * Finds a zone's name by a key lookup and a zone's number by scanning from the first record; both
 * move the table's current record.
 */
#include "app/ZoneLookup.h"

namespace morvasync {

std::string GetZoneName(strata::TStrataTable& zones, int32_t zid) {
  if (!zones.FindKey({zid})) return {};
  return zones.FieldByName("NAME").AsString();
}

int32_t GetZoneZID(strata::TStrataTable& zones, const std::string& name) {
  for (zones.First(); !zones.GetEOF(); zones.Next()) {
    if (zones.FieldByName("NAME").AsString() == name) return zones.FieldByName("ZID").AsInteger();
  }
  return 0;
}

}  // namespace morvasync
