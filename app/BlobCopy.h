// Copying BLOB fields between the current Source record and the Target
// record being edited or appended. Values are copied whole, whatever their
// length.
#pragma once

#include <string>
#include <string_view>

#include "app/UserPrompts.h"
#include "components/StrataTable.h"

namespace morvasync {

// The whole BLOB of the named field of the table's current record. An
// error is shown as "GetBlob, " and its message, then raised on.
std::string GetBlob(IUserPrompts& prompts, strata::TStrataTable& table,
                    std::string_view field_name);

// Replaces the BLOB of the named field of the record being edited or
// appended; empty bytes empty it. Returns the count written. An error is
// shown as "PutBlob, " and its message, then raised on.
size_t PutBlob(IUserPrompts& prompts, strata::TStrataTable& table, std::string_view field_name,
               std::string_view bytes);

// Copies the Source BLOB to the Target record being edited: an empty
// Source value empties the Target's.
void CopyBlob(IUserPrompts& prompts, strata::TStrataTable& source, strata::TStrataTable& target,
              std::string_view field_name);

// Copies the Source BLOB to the record being appended when it holds at
// least one byte; an empty value leaves the new record's BLOB empty.
void AppendBlob(IUserPrompts& prompts, strata::TStrataTable& source, strata::TStrataTable& target,
                std::string_view field_name);

}  // namespace morvasync
