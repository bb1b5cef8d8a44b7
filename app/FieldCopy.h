// Copying one field of the current Source record into the Target record
// being edited or appended, read and written through the named access,
// without comparison or report line.
#pragma once

#include <initializer_list>

#include "components/StrataTable.h"

namespace morvasync {

void CopyText(strata::TStrataTable& source, strata::TStrataTable& target,
              std::initializer_list<const char*> field_names);
void CopyInteger(strata::TStrataTable& source, strata::TStrataTable& target,
                 std::initializer_list<const char*> field_names);
void CopyFloat(strata::TStrataTable& source, strata::TStrataTable& target,
               std::initializer_list<const char*> field_names);

// CopyText or CopyInteger for a field that only some versions of a table
// have: copied when both tables have it, else left alone.
void CopyOptionalText(strata::TStrataTable& source, strata::TStrataTable& target,
                      const char* field_name);
void CopyOptionalInteger(strata::TStrataTable& source, strata::TStrataTable& target,
                         const char* field_name);

}  // namespace morvasync
