// Expression filters on cursors: a filter-expression text prepared for one
// cursor's table (parsed, checked to be boolean, normalised, bound) and
// decided through indexes where they answer it and record by record
// elsewhere.
//
// AddFilter raises STRATA_INTERNALLIMIT when the cursor already holds its
// most filters, and STRATA_INVALIDFILTER ("Filter error for the table '%s' -
// %s") when the text does not parse, does not type-check or is not a boolean
// expression; the cursor is then unchanged.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "engine/DataCursor.h"
#include "engine/FilterCondition.h"
#include "engine/expr/FilterOptimiser.h"
#include "engine/expr/PreparedFilter.h"

namespace strata {

struct TExpressionFilterFlags {
  TFilterOptions Compare;  // case-insensitive, no partial compare
  // The two optimisation options: judge each condition by counting its keys,
  // and answer ranges holding most of the table by scanning beside them.
  bool EstimateKeys = false;
  bool ComplementScan = false;
  bool NarrowAfter = false;
};

class TExpressionFilterCondition final : public TFilterCondition {
 public:
  TExpressionFilterCondition(TDataCursor& cursor, std::string_view text,
                             const TExpressionFilterFlags& flags);

  // Analysed once, on the first call (the cursor asks under its read lock).
  TFilterOptimisation Optimisation() const override;
  bool ComputeBitmap(const TRecordsBitmap& candidates, TRecordsBitmap& satisfied) override;
  bool Accepts(std::span<const uint8_t> record_image, int32_t record) override;
  std::unique_ptr<TFilterCondition> CopyFor(TDataCursor& cursor) const override;

  const TPreparedFilter& Filter() const { return *filter_; }

 private:
  TDataCursor& cursor_;
  std::unique_ptr<TPreparedFilter> filter_;
  TExpressionFilterFlags flags_;
  TOptimisationOptions options_;
  mutable bool analysed_ = false;
  mutable TFilterOptimisation level_ = TFilterOptimisation::None;
};

// A new inactive expression filter of the cursor.
TFilter* AddFilter(TDataCursor& cursor, std::string_view text, const TExpressionFilterFlags& flags);

}  // namespace strata
