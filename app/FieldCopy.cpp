/*
 * Copies named fields from the current Source record into the Target record through the string,
 * integer or float accessors, with no comparison. The optional forms first check that both tables
 * have the field, so they work across table versions. The plain forms call FieldByName on every
 * name without that check.
 */
#include "app/FieldCopy.h"

namespace morvasync {

namespace {

// Both sides must have the field; a field present in only one table is skipped rather than copied.
bool BothHave(strata::TStrataTable& source, strata::TStrataTable& target, const char* field_name) {
  return source.FindField(field_name) != nullptr && target.FindField(field_name) != nullptr;
}

}  // namespace

void CopyText(strata::TStrataTable& source, strata::TStrataTable& target,
              std::initializer_list<const char*> field_names) {
  for (const char* name : field_names) {
    target.FieldByName(name).SetAsString(source.FieldByName(name).AsString());
  }
}

void CopyInteger(strata::TStrataTable& source, strata::TStrataTable& target,
                 std::initializer_list<const char*> field_names) {
  for (const char* name : field_names) {
    target.FieldByName(name).SetAsInteger(source.FieldByName(name).AsInteger());
  }
}

void CopyFloat(strata::TStrataTable& source, strata::TStrataTable& target,
               std::initializer_list<const char*> field_names) {
  for (const char* name : field_names) {
    target.FieldByName(name).SetAsFloat(source.FieldByName(name).AsFloat());
  }
}

void CopyOptionalText(strata::TStrataTable& source, strata::TStrataTable& target,
                      const char* field_name) {
  if (BothHave(source, target, field_name)) CopyText(source, target, {field_name});
}

void CopyOptionalInteger(strata::TStrataTable& source, strata::TStrataTable& target,
                         const char* field_name) {
  if (BothHave(source, target, field_name)) CopyInteger(source, target, {field_name});
}

}  // namespace morvasync
