// The description of a table that `info` prints: header values, fields and
// indexes, as one JSON object. Texts are converted from the table's code page
// to UTF-8.
#pragma once

#include <nlohmann/json.hpp>

#include "tools/lib/ToolTable.h"

namespace strata::tool {

// The table must be open with its index file (OpenIndex).
nlohmann::ordered_json DescribeTable(TToolTable& table);

// The header's LastUpdated (days since 1899-12-30, fraction = time of day) as
// "YYYY-MM-DD HH:MM:SS.mmm"; empty for a value that names no moment.
std::string LastUpdatedText(double last_updated);

}  // namespace strata::tool
