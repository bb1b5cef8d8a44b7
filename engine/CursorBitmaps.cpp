#include "engine/CursorBitmaps.h"

#include <utility>

namespace strata {

namespace {

// Sets a guard flag for the duration of a scope, also when it is left by an
// exception.
class TGuardFlag {
 public:
  explicit TGuardFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~TGuardFlag() { flag_ = false; }
  TGuardFlag(const TGuardFlag&) = delete;
  TGuardFlag& operator=(const TGuardFlag&) = delete;

 private:
  bool& flag_;
};

}  // namespace

TCursorBitmaps::TCursorBitmaps()
    : visible_(TakeRecordsBitmap()), range_(TakeRecordsBitmap()), live_(TakeRecordsBitmap()) {}

TCursorBitmaps::~TCursorBitmaps() {
  ReturnRecordsBitmap(std::move(live_));
  ReturnRecordsBitmap(std::move(range_));
  ReturnRecordsBitmap(std::move(visible_));
}

void TCursorBitmaps::Empty() {
  for (TRecordsBitmap* bitmap : {visible_.get(), range_.get(), live_.get()}) {
    bitmap->SetSize(0);
    bitmap->ClearAll();
  }
  visible_count_ = 0;
}

void TCursorBitmaps::SetNavigation(bool on) {
  if (on == navigation_) return;
  navigation_ = on;
  if (!on) Empty();
}

void TCursorBitmaps::Rebuild(TBitmapSource& source) {
  if (!navigation_ || rebuilding_ || combining_) return;
  TGuardFlag guard(rebuilding_);
  for (int pass = 0; pass < kMaxRebuildPasses; ++pass) {
    // 1. The visible bitmap covers every record slot.
    const int32_t slots = source.RecordSlotCount();
    visible_->SetSize(slots);
    if (visible_->GetSize() == 0) {
      range_->SetSize(0);
      live_->SetSize(0);
      return;
    }

    // 2. Range bitmap.
    bool changed = false;
    range_->ClearAll();
    if (source.RangeActive()) {
      range_->SetSize(slots);
      TRangeMarking marking = TRangeMarking::Inside;
      changed = source.MarkRange(*range_, marking);
      if (marking == TRangeMarking::Outside) range_->Not();
    } else {
      range_->SetSize(0);
    }

    // 3. Live-record bitmap: all ones when nothing is deleted, otherwise the
    //    complement of the deleted records.
    live_->SetSize(slots);
    if (!changed) {
      if (source.ActiveRecordCount() == slots) {
        live_->SetAll();
      } else {
        live_->ClearAll();
        changed = source.MarkDeletedRecords(*live_);
        live_->Not();
      }
    }

    // 4. Filter bitmaps.
    if (!changed) changed = source.RebuildFilterBitmaps(*range_, *live_);

    // 5. A change under the walk starts everything again.
    if (!changed) return;
  }
  RaiseEngineError(STRATA_LOCKTIMEOUT, source.ErrorNames());
}

void TCursorBitmaps::Combine(bool range_active,
                             std::span<const TRecordsBitmap* const> active_filters) {
  if (!navigation_ || rebuilding_ || combining_) return;
  TGuardFlag guard(combining_);
  if (visible_->GetSize() == 0) {
    visible_count_ = 0;
    return;
  }
  const int32_t slots = visible_->GetSize();
  visible_->Assign(*live_);
  // Slots the live bitmap does not cover (not rebuilt since the table grew)
  // count as not visible.
  visible_->SetSize(slots);
  if (range_active) visible_->And(*range_);
  for (const TRecordsBitmap* filter : active_filters) {
    if (filter != nullptr) visible_->And(*filter);
  }
  visible_count_ = visible_->Count();
}

void TCursorBitmaps::RecordWritten(int32_t record, int32_t slot_count, bool range_active,
                                   bool in_range) {
  if (!navigation_) return;
  visible_->SetSize(slot_count);
  live_->SetSize(slot_count);
  if (range_active) {
    range_->SetSize(slot_count);
    if (in_range) {
      range_->Set(record);
    } else {
      range_->Clear(record);
    }
  }
  live_->Set(record);
}

void TCursorBitmaps::RecordDeleted(int32_t record) {
  if (!navigation_) return;
  range_->Clear(record);
  live_->Clear(record);
  if (visible_->Test(record)) {
    visible_->Clear(record);
    --visible_count_;
  }
}

}  // namespace strata
