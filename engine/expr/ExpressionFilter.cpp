/*
 * Wraps a filter text, prepared against the cursor's table, as a filter condition of that cursor.
 * The condition tests single record images through the prepared filter. It can also build a bitmap
 * of the records that satisfy it through index access, after a one-time optimisation analysis of
 * the tree.
 */
#include "engine/expr/ExpressionFilter.h"

#include "engine/expr/CursorIndexAccess.h"

namespace strata {

namespace {

TFilterTable FilterTableOf(TDataCursor& cursor) {
  TFilterTable table;
  table.TableName = cursor.GetTableName();
  table.Fields = cursor.Fields();
  table.LanguageId = cursor.LanguageId();
  table.SortId = cursor.SortId();
  // The reader holds the cursor by reference, so the table must not outlive the cursor.
  table.BlobReader = [&cursor](const TFieldDescriptor&, const TBlobReference& reference) {
    return cursor.ReadBlobForFilter(reference);
  };
  return table;
}

}  // namespace

TExpressionFilterCondition::TExpressionFilterCondition(TDataCursor& cursor, std::string_view text,
                                                       const TExpressionFilterFlags& flags)
    : cursor_(cursor),
      filter_(std::make_unique<TPreparedFilter>(text, FilterTableOf(cursor), flags.Compare)),
      flags_(flags),
      options_{.Estimate = flags.EstimateKeys, .ComplementScan = flags.ComplementScan} {}

TFilterOptimisation TExpressionFilterCondition::Optimisation() const {
  // Analysed once and cached. The analysis gets the mutable tree, so ComputeBitmap runs it before
  // building from that tree.
  if (!analysed_) {
    TCursorIndexAccess access(cursor_);
    level_ = static_cast<TFilterOptimisation>(
        AnalyseFilterOptimisation(access, filter_->MutableTree(), options_));
    analysed_ = true;
  }
  return level_;
}

bool TExpressionFilterCondition::ComputeBitmap(const TRecordsBitmap& candidates,
                                               TRecordsBitmap& satisfied) {
  Optimisation();
  // satisfied starts as the candidates and is narrowed. The return value is whether building was
  // aborted.
  satisfied.Assign(candidates);
  TCursorIndexAccess access(cursor_);
  bool aborted = false;
  BuildFilterBitmap(*filter_, access, options_, satisfied, filter_->Tree(), aborted);
  return aborted;
}

bool TExpressionFilterCondition::Accepts(std::span<const uint8_t> record_image, int32_t) {
  return filter_->Passes(record_image.data(), static_cast<int>(record_image.size()));
}

std::unique_ptr<TFilterCondition> TExpressionFilterCondition::CopyFor(TDataCursor& cursor) const {
  // The copy re-prepares the filter from its text, with the same flags, against the other cursor.
  return std::make_unique<TExpressionFilterCondition>(cursor, filter_->Text(), flags_);
}

TFilter* AddFilter(TDataCursor& cursor, std::string_view text,
                   const TExpressionFilterFlags& flags) {
  cursor.RequireFilterRoom();
  auto condition = std::make_unique<TExpressionFilterCondition>(cursor, text, flags);
  return cursor.AddFilter(std::move(condition), {.NarrowAfter = flags.NarrowAfter});
}

}  // namespace strata
