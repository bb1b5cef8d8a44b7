// The frame the three steps that add definitions (new tops, new zones, new
// zone items) share: the status line, the Source and Target tables of one
// definition table, the report section without a Source count, the walk
// over the Source definitions with the abort test, and the closing count
// line.
#pragma once

#include <functional>
#include <string>

#include "app/SyncProjects.h"
#include "app/SyncRun.h"

namespace morvasync {

struct TAdditionStepTexts {
  std::string Status;       // while the step runs
  std::string Table;        // the definition table of both sides
  std::string SourceIndex;  // empty: the primary index
  TTableFilter SourceFilter;
  std::string TargetIndex;
  std::string Tag;      // the section's tag
  std::string Title;    // the section's title
  std::string Closing;  // after the count in the closing line
};

// Sets up StrataTable1 on the Source table and StrataTable2 on the Target
// table; calls `each_record` with StrataTable1 on each Source definition;
// closes both tables and clears the status line.
void RunAdditionStep(TSyncRun& run, const TAdditionStepTexts& texts,
                     const std::function<void()>& each_record);

}  // namespace morvasync
