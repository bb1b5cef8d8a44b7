// TDifferenceListing: the --json file of a run, one JSON object a line per
// difference the report shows:
//   {"step": "WELL", "source_wsn": 12, "target_wsn": 1024, "uwi": "...",
//    "name": "OPERATOR", "old": "...", "new": "...", "action": "updated"}
// Table texts (Windows-1252 bytes) are written as UTF-8; actions are
// "updated", "added", "skipped-locked" and "skipped-older".
//
// Invariants: every line written is complete and flushed, or the write
// raised std::runtime_error.
#pragma once

#include <fstream>
#include <string>

#include "app/SyncDifference.h"
#include "tools/lib/CodePageText.h"

namespace morvasync::cli {

// The action's name in the listing.
const char* ActionName(TDifferenceAction action);

class TDifferenceListing {
 public:
  // Creates (overwrites) the file; raises std::runtime_error when it cannot.
  explicit TDifferenceListing(std::string path);

  void Write(const TSyncDifference& difference);
  // The object of one difference, without the line break.
  std::string Line(const TSyncDifference& difference) const;

 private:
  std::string path_;
  std::ofstream file_;
  strata::tool::TCodePageText code_page_;
};

}  // namespace morvasync::cli
