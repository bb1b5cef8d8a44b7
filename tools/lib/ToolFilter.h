// The --filter option of strata-tool: a filter expression activated on the
// command's cursor, so that it reads and counts only the records the
// expression accepts.
#pragma once

#include <ostream>

#include "engine/DataCursor.h"
#include "tools/lib/ToolCommandLine.h"

namespace strata::tool {

// Adds and activates the --filter expression, when given. A text the engine
// refuses: the engine's message and, for a syntax error, the text with the
// position it names go to err, and the answer is false.
bool ApplyFilterOption(TDataCursor& cursor, const TToolArguments& arguments, std::ostream& err);

}  // namespace strata::tool
