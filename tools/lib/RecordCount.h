// strata-tool count: the number of live records of a table, or of those a
// --filter expression accepts, counted through a cursor on the primary index
// or the index --index names.
#pragma once

#include <ostream>

#include "tools/lib/TablePath.h"
#include "tools/lib/ToolCommandLine.h"

namespace strata::tool {

int RunCount(const TToolArguments& arguments, const TTablePath& path, std::ostream& out,
             std::ostream& err);

}  // namespace strata::tool
