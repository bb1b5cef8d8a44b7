// The field primitives of the steps: compare one field of the current
// Source record with the same field of the Target record being edited,
// report a difference (Target value before the arrow, Source value after
// it) and, unless the run is report-only, give the Target the Source value.
// They neither count changes nor test locks; their callers do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/SyncRun.h"
#include "components/StrataTable.h"

namespace morvasync {

// Compares the text forms, byte for byte, whatever the field's type.
void UpdateTableString(TSyncRun& run, strata::TStrataTable& source, strata::TStrataTable& target,
                       std::string_view field_name, const std::string& uwi, int32_t wsn);

// Compares the values as doubles; values that cannot be ordered count as
// equal. Both values are shown through FmtZ.
void UpdateTableFloat(TSyncRun& run, strata::TStrataTable& source, strata::TStrataTable& target,
                      std::string_view field_name, const std::string& uwi, int32_t wsn);

// The label of an item in the value lines: the name without leading and
// trailing blanks, followed by " [", the source code as it is and "]" when
// the code holds more than blanks.
std::string ItemLabel(std::string_view item_name, std::string_view source_code);

// The value-record forms: the line names the item instead of the field.
void UpdateTableStringZ(TSyncRun& run, strata::TStrataTable& source, strata::TStrataTable& target,
                        std::string_view field_name, const std::string& uwi, int32_t wsn,
                        std::string_view item_name, std::string_view source_code);
void UpdateTableIntegerZ(TSyncRun& run, strata::TStrataTable& source, strata::TStrataTable& target,
                         std::string_view field_name, const std::string& uwi, int32_t wsn,
                         std::string_view item_name, std::string_view source_code);
void UpdateTableFloatZ(TSyncRun& run, strata::TStrataTable& source, strata::TStrataTable& target,
                       std::string_view field_name, const std::string& uwi, int32_t wsn,
                       std::string_view item_name, std::string_view source_code);

}  // namespace morvasync
