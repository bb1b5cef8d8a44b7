// TStrataDataSet's filters: the Filter text with its FilterOptions and the
// OnFilterRecord event become at most two engine filters of the cursor (the
// expression first, the event's callback asked only about the records the
// expression let through), activated together while Filtered.
#include "components/StrataDataSet.h"

#include <utility>

#include "engine/base/ScopeGuard.h"
#include "engine/expr/ExpressionFilter.h"

namespace strata {

TFilter* TStrataDataSet::MakeExpressionFilter(std::string_view text,
                                              const TFilterOptions& options) {
  if (text.empty()) return nullptr;
  return AddFilter(*cursor_, text,
                   {.Compare = options, .EstimateKeys = true, .ComplementScan = true});
}

void TStrataDataSet::AttachFilters() {
  expression_filter_ = MakeExpressionFilter(filter_text_, filter_options_);
  if (OnFilterRecord) {
    auto ask = [this](void*, TDataCursor&, const uint8_t* record, int32_t) {
      bool accept = true;
      WithFilterRecord(record, [&] { OnFilterRecord(*this, accept); });
      return accept;
    };
    callback_filter_ = cursor_->AddFilter(ask, nullptr, true);
  }
  if (filtered_) cursor_->ActivateFilter(nullptr);
}

void TStrataDataSet::DropFilters() {
  expression_filter_ = nullptr;
  callback_filter_ = nullptr;
  if (cursor_ && cursor_->IsOpen()) cursor_->DropFilter(nullptr);
}

void TStrataDataSet::ReplaceExpressionFilter(std::string_view text, const TFilterOptions& options) {
  TSessionEntry entry(DataSetSession());
  // The new filter is made first: a text that is refused leaves the old one.
  TFilter* replacement = MakeExpressionFilter(text, options);
  {
    TOnFailure forget([&] {
      if (replacement != nullptr) cursor_->DropFilter(replacement);
    });
    if (expression_filter_ != nullptr) cursor_->DropFilter(expression_filter_);
    expression_filter_ = nullptr;
    if (replacement != nullptr && filtered_) cursor_->ActivateFilter(replacement);
  }
  expression_filter_ = replacement;
}

void TStrataDataSet::SetFilter(std::string_view text) {
  if (!GetActive()) {
    filter_text_ = std::string(text);
    return;
  }
  CheckBrowseMode();
  if (text != filter_text_) {
    ReplaceExpressionFilter(text, filter_options_);
    filter_text_ = std::string(text);
  }
  if (filtered_) First();
}

void TStrataDataSet::SetFilterOptions(const TFilterOptions& options) {
  if (!GetActive()) {
    filter_options_ = options;
    return;
  }
  CheckBrowseMode();
  const bool changed = options.CaseInsensitive != filter_options_.CaseInsensitive ||
                       options.NoPartialCompare != filter_options_.NoPartialCompare;
  if (changed) {
    ReplaceExpressionFilter(filter_text_, options);
    filter_options_ = options;
  }
  if (filtered_) First();
}

void TStrataDataSet::SetFiltered(bool value) {
  if (!GetActive()) {
    filtered_ = value;
    return;
  }
  CheckBrowseMode();
  if (value != filtered_) {
    TSessionEntry entry(DataSetSession());
    if (value) {
      cursor_->ActivateFilter(nullptr);
    } else {
      cursor_->DeactivateFilter(nullptr);
    }
    filtered_ = value;
  }
  First();
}

}  // namespace strata
