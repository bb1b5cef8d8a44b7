// The frame the two value steps (top values, zone item values) share: the
// status lines, the four work tables, the report section with the Source
// count, the walk over the Source value records with the abort test, and
// the closing count line.
#pragma once

#include <functional>
#include <string>

#include "app/SyncRun.h"

namespace morvasync {

struct TValueStepTexts {
  std::string OpeningStatus;   // while the tables open
  std::string SourceFilter;    // the Source value records the step visits
  std::string Tag;             // the section's tag
  std::string Title;           // the section's title
  std::string UpdatingStatus;  // followed by " (%d Records)"
  std::string Closing;         // after the count in the closing line
};

// Sets up StrataTable1 on the Source values through the filter,
// StrataTable2 on the Target values, StrataTable3 and StrataTable4 on the
// item definitions of both sides in item-number order; calls `each_record`
// with StrataTable1 on each Source value record; closes the tables.
void RunValueStep(TSyncRun& run, const TValueStepTexts& texts,
                  const std::function<void()>& each_record);

}  // namespace morvasync
