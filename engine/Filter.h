// TFilter: one filter of a cursor: a condition that hides the records it does
// not accept, with its place in the cursor's filter list, its activation and
// the bitmap of the records it accepted at the last computation.
//
// Invariants:
// - a filter is created inactive with an empty bitmap and belongs to exactly
//   one cursor, which frees it when it is dropped or the cursor closes;
// - the bitmap is only meaningful while the filter is active and the cursor's
//   change counters are current;
// - the optimisation level is fixed at creation (None for callbacks).
#pragma once

#include <memory>

#include "engine/FilterCondition.h"
#include "engine/RecordsBitmap.h"

namespace strata {

// How a filter joins its cursor's filter list.
struct TFilterFlags {
  // Evaluated only on the records the earlier active filters accepted; such
  // filters go to the end of the list, the others before the first of them.
  bool NarrowAfter = false;
  bool Callback = false;  // an application callback rather than an expression
};

class TFilter {
 public:
  TFilter(std::unique_ptr<TFilterCondition> condition, TFilterOptimisation level,
          const TFilterFlags& flags);
  ~TFilter();
  TFilter(const TFilter&) = delete;
  TFilter& operator=(const TFilter&) = delete;

  TFilterCondition& Condition() { return *condition_; }
  TFilterOptimisation Optimisation() const { return level_; }
  const TFilterFlags& Flags() const { return flags_; }
  bool IsCallback() const { return flags_.Callback; }
  bool NarrowAfter() const { return flags_.NarrowAfter; }

  bool GetActive() const { return active_; }
  void SetActive(bool active) { active_ = active; }

  // The records that satisfied the condition at the last computation.
  TRecordsBitmap& Bitmap() { return *bitmap_; }
  const TRecordsBitmap& Bitmap() const { return *bitmap_; }

 private:
  std::unique_ptr<TFilterCondition> condition_;
  TFilterOptimisation level_;
  TFilterFlags flags_;
  bool active_ = false;
  std::unique_ptr<TRecordsBitmap> bitmap_;
};

}  // namespace strata
