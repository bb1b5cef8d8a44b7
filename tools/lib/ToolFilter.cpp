/*
 * Adds the --filter expression to the cursor and activates it. An invalid filter prints the
 * engine's message, plus a caret under the error position when one is known, and answers false;
 * every other engine error propagates.
 */
#include "tools/lib/ToolFilter.h"

#include <string>

#include "engine/expr/ExpressionFilter.h"
#include "tools/lib/ToolTable.h"

namespace strata::tool {

bool ApplyFilterOption(TDataCursor& cursor, const TToolArguments& arguments, std::ostream& err) {
  if (!arguments.Has("filter")) return true;
  const std::string text = arguments.Value("filter");
  const std::string prefix = std::string(kToolName) + " " + arguments.Command + ": ";
  try {
    cursor.ActivateFilter(AddFilter(cursor, text, {.EstimateKeys = true, .ComplementScan = true}));
  } catch (const EStrataEngineError& e) {
    if (e.ErrorCode != STRATA_INVALIDFILTER) throw;
    err << prefix << EngineErrorText(e) << "\n";
    // The offset is 0-based and shown 1-based. For example, offset 4 prints "position 5" with the
    // caret after four spaces, lined up because both lines are indented by two spaces.
    const size_t offset = FilterSyntaxErrorOffset(text);
    if (offset != std::string::npos) {
      err << prefix << "at position " << offset + 1 << " of the filter:\n"
          << "  " << text << "\n"
          << "  " << std::string(offset, ' ') << "^\n";
    }
    return false;
  }
  return true;
}

}  // namespace strata::tool
