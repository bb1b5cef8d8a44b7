/*
 * Looks up field locks and Target well numbers by FindKey on the tables passed in.
 */
#include "app/WellMapping.h"

namespace morvasync {

namespace {

constexpr int32_t kLockedValue = 1;

}  // namespace

bool IsLocked(strata::TStrataTable& locks, int32_t wsn, int32_t field_code) {
  // The short-circuit skips the project-wide lookup when the well's own record exists, so LOCKED
  // is read from that record; otherwise it comes from the kEveryWell record.
  if (locks.FindKey({wsn, field_code}) || locks.FindKey({kEveryWell, field_code})) {
    return locks.FieldByName("LOCKED").AsInteger() == kLockedValue;
  }
  return false;
}

int32_t FindTargetWSN(strata::TStrataTable& source_uwi, strata::TStrataTable& target_uwi,
                      int32_t source_wsn, std::string& uwi) {
  uwi.clear();
  if (!source_uwi.FindKey({source_wsn})) return 0;
  uwi = source_uwi.FieldByName("UWI").AsString();
  if (uwi.empty()) return 0;
  if (!target_uwi.FindKey({uwi})) return 0;
  return target_uwi.FieldByName("WSN").AsInteger();
}

}  // namespace morvasync
