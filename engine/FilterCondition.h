// TFilterCondition: where filters attach to a cursor.
//
// A cursor filter hides the records whose condition is not true. The cursor
// owns its filters (list order, activation, their bitmaps); what decides
// whether a record passes is a condition behind this interface: an expression
// filter's bound expression (engine/expr, above the cursor) or an
// application callback. The cursor never evaluates a condition itself and
// never sees expression trees; the expression engine never sees the cursor's
// bitmaps except through these calls.
//
// The cursor calls a condition in two situations:
// - a rebuild of its bitmaps (TCursorBitmaps::Rebuild through
//   TBitmapSource::RebuildFilterBitmaps): ComputeBitmap once per active
//   filter, in list order, with the candidate records;
// - after this cursor appended or modified one record: Accepts on that
//   record's image alone, instead of a rebuild.
//
// Invariants a condition keeps:
// - ComputeBitmap: on return every candidate record that satisfies the
//   condition has its bit set in `satisfied` and every candidate that does not
//   has it clear; bits of records outside `candidates` may be either (the
//   cursor's Combine intersects them away). `satisfied` comes sized like
//   `candidates` and is left that size;
// - a change of the table during ComputeBitmap is reported by returning true;
//   the cursor then restarts the whole rebuild and the bitmap is not used;
// - Accepts reads nothing but the given record image (no file access, no
//   locks) and gives the same answer ComputeBitmap gives for that record;
// - errors (a callback's, a failed record read) propagate as exceptions; the
//   cursor still ends its operation (releases its read lock).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "engine/RecordsBitmap.h"

namespace strata {

class TDataCursor;

// Optimisation level of a condition: how much of its bitmap the indexes can
// answer. At kFullyIndexed the bitmap is exact for every record, so a
// narrow-after filter does not intersect it with the earlier filters.
enum class TFilterOptimisation : uint8_t { None = 0, PartlyIndexed = 1, FullyIndexed = 2 };

class TFilterCondition {
 public:
  virtual ~TFilterCondition() = default;

  // Fixed when the condition is created; None for callback conditions.
  virtual TFilterOptimisation Optimisation() const = 0;

  // Marks in `satisfied` the candidate records that satisfy the condition.
  // True when the table changed during the computation.
  virtual bool ComputeBitmap(const TRecordsBitmap& candidates, TRecordsBitmap& satisfied) = 0;

  // Whether the record image (of record number `record`) satisfies the
  // condition.
  virtual bool Accepts(std::span<const uint8_t> record_image, int32_t record) = 0;

  // The same condition for another cursor on the same table (a clone).
  virtual std::unique_ptr<TFilterCondition> CopyFor(TDataCursor& cursor) const = 0;
};

}  // namespace strata
