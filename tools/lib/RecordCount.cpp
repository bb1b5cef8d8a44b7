/*
 * Prints the table's record count after applying the optional --index and --filter options, then
 * closes the table.
 */
#include "tools/lib/RecordCount.h"

#include "tools/lib/ToolCursor.h"
#include "tools/lib/ToolFilter.h"

namespace strata::tool {

int RunCount(const TToolArguments& arguments, const TTablePath& path, std::ostream& out,
             std::ostream& err) {
  TToolCursor table(path, arguments.Value("password"), false);
  TDataCursor& cursor = table.Cursor();
  if (arguments.Has("index")) cursor.SetIndexName(arguments.Value("index"));
  // A bad filter has already been reported on err by ApplyFilterOption.
  if (!ApplyFilterOption(cursor, arguments, err)) return kExitFailure;
  out << cursor.GetRecordCount() << "\n";
  table.Close();
  return kExitOk;
}

}  // namespace strata::tool
