// strata-tool dump: the live records of a table through a cursor, as JSON
// lines or CSV, in the order of an index (the primary by default) or in
// natural (record number) order.
//
// JSON lines hold one object per record, fields in table order, values in
// the forms of RecordJson.h; with --with-recno each object starts with
// "$recno" (the physical record number) and "$rowid". CSV has a header row of
// the same names and the same texts. With --filter only the records the
// filter expression accepts are printed.
#pragma once

#include <ostream>

#include "tools/lib/TablePath.h"
#include "tools/lib/ToolCommandLine.h"

namespace strata::tool {

inline constexpr const char* kRecnoKey = "$recno";
inline constexpr const char* kRowIdKey = "$rowid";

int RunDump(const TToolArguments& arguments, const TTablePath& path, std::ostream& out,
            std::ostream& err);

}  // namespace strata::tool
