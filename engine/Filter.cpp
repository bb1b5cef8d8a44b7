/*
 * Constructs a filter with a bitmap taken from the shared records-bitmap pool and hands that
 * bitmap back when the filter is destroyed.
 */
#include "engine/Filter.h"

#include <utility>

namespace strata {

// A callback filter gets optimisation level None whatever level is passed.
TFilter::TFilter(std::unique_ptr<TFilterCondition> condition, TFilterOptimisation level,
                 const TFilterFlags& flags)
    : condition_(std::move(condition)),
      level_(flags.Callback ? TFilterOptimisation::None : level),
      flags_(flags),
      bitmap_(TakeRecordsBitmap()) {}

TFilter::~TFilter() {
  ReturnRecordsBitmap(std::move(bitmap_));
}

}  // namespace strata
