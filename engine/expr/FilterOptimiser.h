// Index-assisted filter bitmaps.
//
// AnalyseFilterOptimisation marks every node of a bound filter tree with how
// far an index answers it (level 0 none, 1 partly, 2 fully) and, on request,
// the estimated key count and cost of reading the keys. BuildFilterBitmap
// then computes, for a bitmap of candidate records, which of them pass:
// conditions an index answers are scanned as key ranges, AND narrows the
// candidates before its right side is evaluated, and the rest is evaluated
// record by record over the records still in question.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/RecordsBitmap.h"
#include "engine/expr/ExpToken.h"
#include "engine/expr/FilterIndexAccess.h"
#include "engine/expr/PreparedFilter.h"

namespace strata {

struct TOptimisationOptions {
  bool Estimate = false;        // count keys to judge each condition's selectivity
  bool AlwaysFull = false;      // answer every indexable condition from its index
  bool ComplementScan = false;  // answer large ranges by scanning beside them
};

// A condition one index range answers: a column (or UPPER/LOWER of one
// under the case hint), ranges OR-ed together, and whether the result is
// their complement.
struct TIndexLeaf {
  uint16_t FieldNo = 0;
  bool CaseInsensitive = false;
  bool Complement = false;
  std::vector<TKeyCondition> Conditions;
};

// Whether the bound node is such a condition.
bool IndexLeafOf(const TExpToken& node, TIndexLeaf& leaf);

// Marks the tree and returns the root's level. The tree may be rearranged
// within AND nodes so that the cheaper side is evaluated first.
uint8_t AnalyseFilterOptimisation(TFilterIndexAccess& access, TExpToken& tree,
                                  const TOptimisationOptions& options);

// Updates bitmap in place for node (the top-level call passes the filter's
// root and opAnd). On return every candidate that satisfies node has its bit
// set and every candidate that does not has it clear, unless aborted is set
// (a read failed), in which case the bitmap is unfinished.
void BuildFilterBitmap(TPreparedFilter& filter, TFilterIndexAccess& access,
                       const TOptimisationOptions& options, TRecordsBitmap& bitmap,
                       const TExpToken& node, bool& aborted, uint8_t parent_code = opAnd);

}  // namespace strata
