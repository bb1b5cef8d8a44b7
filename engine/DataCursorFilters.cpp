// TDataCursor's filters: the filter list, activation, the filter bitmaps'
// share in rebuilding and combining the cursor's bitmaps, the record hooks
// after this cursor's own changes, and the reads a filter computation makes
// through the cursor.
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/DataCursor.h"
#include "engine/DataCursorInternal.h"
#include "engine/DataDirectory.h"
#include "engine/base/ScopeGuard.h"
#include "engine/files/BlobBuffer.h"
#include "engine/files/BlobFile.h"
#include "engine/files/DataFile.h"
#include "engine/files/IndexTree.h"
#include "engine/files/LeafWalker.h"

namespace strata {

namespace {

// A bitmap from the pool for the length of a scope.
class TPooledBitmap {
 public:
  TPooledBitmap() : bitmap_(TakeRecordsBitmap()) {}
  ~TPooledBitmap() { ReturnRecordsBitmap(std::move(bitmap_)); }
  TPooledBitmap(const TPooledBitmap&) = delete;
  TPooledBitmap& operator=(const TPooledBitmap&) = delete;
  TRecordsBitmap& operator*() { return *bitmap_; }
  TRecordsBitmap* operator->() { return bitmap_.get(); }

 private:
  std::unique_ptr<TRecordsBitmap> bitmap_;
};

}  // namespace

// ---------------------------------------------------------------------------
// The filter list

void TDataCursor::RequireFilterRoom() const {
  RequireOpen();
  if (filters_.size() >= static_cast<size_t>(kMaxFilters)) Raise(STRATA_INTERNALLIMIT);
}

void TDataCursor::RaiseFilterError(const std::string& detail) const {
  const std::string database = directory_.ErrorDatabaseName();
  RaiseEngineError(STRATA_INVALIDFILTER,
                   {.DatabaseName = database, .TableName = table_name_, .DetailText = detail});
}

TFilter* TDataCursor::AddFilter(std::unique_ptr<TFilterCondition> condition,
                                const TFilterFlags& flags) {
  RequireFilterRoom();
  if (!condition) RaiseFilterError("no filter condition given");
  TFilterOptimisation level = TFilterOptimisation::None;
  // The condition may read the indexes to judge itself: under the read lock.
  Run([&] { level = condition->Optimisation(); });
  auto filter = std::make_unique<TFilter>(std::move(condition), level, flags);
  TFilter* added = filter.get();
  // A filter without the narrow-after flag goes before the first filter that
  // has it; one with the flag goes last.
  auto place = filters_.end();
  if (!flags.NarrowAfter) {
    place = std::find_if(filters_.begin(), filters_.end(),
                         [](const std::unique_ptr<TFilter>& f) { return f->NarrowAfter(); });
  }
  filters_.insert(place, std::move(filter));
  return added;
}

TFilter* TDataCursor::AddFilter(TFilterCallback callback, void* user, bool narrow_after) {
  RequireFilterRoom();
  if (!callback) RaiseFilterError("no filter callback function given");
  return AddFilter(std::make_unique<TCallbackFilterCondition>(*this, std::move(callback), user),
                   {.NarrowAfter = narrow_after, .Callback = true});
}

size_t TDataCursor::FilterPosition(const TFilter* filter) const {
  const auto found =
      std::find_if(filters_.begin(), filters_.end(),
                   [&](const std::unique_ptr<TFilter>& f) { return f.get() == filter; });
  if (found == filters_.end()) Raise(STRATA_NOSUCHFILTER);
  return static_cast<size_t>(found - filters_.begin());
}

bool TDataCursor::AnyFilterActive() const {
  return std::any_of(filters_.begin(), filters_.end(),
                     [](const std::unique_ptr<TFilter>& f) { return f->GetActive(); });
}

void TDataCursor::ActivateFilter(TFilter* filter) {
  RequireOpen();
  if (filter != nullptr) FilterPosition(filter);
  std::vector<bool> was_active;
  for (auto& f : filters_) {
    was_active.push_back(f->GetActive());
    if (filter == nullptr || f.get() == filter) f->SetActive(true);
  }
  // A computation that fails (a callback's error, an unreadable record)
  // leaves the filters as they were: a half-computed bitmap never shows.
  TOnFailure restore([&] {
    for (size_t i = 0; i < filters_.size() && i < was_active.size(); ++i) {
      filters_[i]->SetActive(was_active[i]);
    }
    UpdateNavigation();
    if (bitmaps_.GetNavigation()) {
      Run([&] {
        bitmaps_.Rebuild(*this);
        CombineBitmaps();
      });
    }
  });
  RefilterAndKeepPosition(filter, filter == nullptr);
}

void TDataCursor::DeactivateFilter(TFilter* filter) {
  RequireOpen();
  if (filter != nullptr) FilterPosition(filter);
  for (auto& f : filters_) {
    if (filter == nullptr || f.get() == filter) f->SetActive(false);
  }
  RefilterAndKeepPosition(nullptr, false);
}

void TDataCursor::DropFilter(TFilter* filter) {
  RequireOpen();
  if (filter == nullptr) {
    filters_.clear();
  } else {
    filters_.erase(filters_.begin() + static_cast<std::ptrdiff_t>(FilterPosition(filter)));
  }
  RefilterAndKeepPosition(nullptr, false);
}

void TDataCursor::RefilterAndKeepPosition(TFilter* compute, bool rebuild) {
  Run([&] {
    const TPosition mark = pos_;
    const bool was_bof = bof_;
    const bool was_eof = eof_;
    const bool was_navigating = bitmaps_.GetNavigation();
    UpdateNavigation();
    if (!bitmaps_.GetNavigation()) {
      // Index order without filters: nothing left to combine.
    } else if (rebuild || !was_navigating) {
      bitmaps_.Rebuild(*this);
    } else if (compute != nullptr) {
      compute_only_ = compute;
      TOnFailure forget([&] { compute_only_ = nullptr; });
      bitmaps_.Rebuild(*this);
      compute_only_ = nullptr;
    }
    CombineBitmaps();
    KeepPosition(mark, was_bof, was_eof);
  });
}

// ---------------------------------------------------------------------------
// Bitmaps

bool TDataCursor::RebuildFilterBitmaps(const TRecordsBitmap& range, const TRecordsBitmap& live) {
  for (auto& filter : filters_) {
    if (!filter->GetActive()) continue;
    if (compute_only_ != nullptr && filter.get() != compute_only_) continue;
    // A table that changed during the computation: the whole operation
    // starts again from fresh pages.
    if (ComputeFilter(*filter, range, live)) throw TRestartSignal{};
  }
  return false;
}

bool TDataCursor::ComputeFilter(TFilter& filter, const TRecordsBitmap& range,
                                const TRecordsBitmap& live) {
  TPooledBitmap candidates;
  candidates->Assign(live);
  candidates->SetSize(live.GetSize());
  if (RangeActive()) candidates->And(range);
  if (filter.NarrowAfter() && filter.Optimisation() != TFilterOptimisation::FullyIndexed) {
    for (const auto& earlier : filters_) {
      if (earlier.get() == &filter) break;
      if (earlier->GetActive()) candidates->And(earlier->Bitmap());
    }
  }
  TRecordsBitmap& satisfied = filter.Bitmap();
  satisfied.SetSize(candidates->GetSize());
  satisfied.ClearAll();
  return filter.Condition().ComputeBitmap(*candidates, satisfied);
}

void TDataCursor::CombineBitmaps() {
  std::vector<const TRecordsBitmap*> active;
  for (const auto& filter : filters_) {
    if (filter->GetActive()) active.push_back(&filter->Bitmap());
  }
  bitmaps_.Combine(RangeActive(), active);
}

void TDataCursor::FilterRecordWritten(const uint8_t* record, int32_t n) {
  const int32_t slots = table_->RecordSlotCount();
  const std::span<const uint8_t> image(record, static_cast<size_t>(record_size_));
  // Narrow-after filters are asked only when the earlier filters accepted
  // the record, as in a computation.
  bool passed = true;
  for (auto& filter : filters_) {
    if (!filter->GetActive()) continue;
    TRecordsBitmap& bitmap = filter->Bitmap();
    bitmap.SetSize(slots);
    const bool asked = passed || !filter->NarrowAfter();
    if (asked && filter->Condition().Accepts(image, n)) {
      bitmap.Set(n);
    } else {
      bitmap.Clear(n);
      passed = false;
    }
  }
}

void TDataCursor::FilterRecordDeleted(int32_t n) {
  for (auto& filter : filters_) {
    if (filter->GetActive()) filter->Bitmap().Clear(n);
  }
}

bool TDataCursor::KeyInRange(const std::vector<uint8_t>& key) const {
  if (!range_active_ || NaturalOrder()) return true;
  const TIndexKeyLayout& layout = Layout();
  if (key.size() != layout.KeyLength) return false;
  if (!range_start_.empty() && layout.Compare(key.data(), range_start_.data()) < 0) return false;
  return range_end_.empty() || layout.Compare(key.data(), range_end_.data()) <= 0;
}

// ---------------------------------------------------------------------------
// Reads of a filter computation

int32_t TDataCursor::SlotCount() const {
  RequireOpen();
  return table_->RecordSlotCount();
}

const TIndexDescriptor* TDataCursor::FilterIndex(int slot) const {
  RequireOpen();
  if (slot < kPrimaryIndexSlot || slot > kLastSecondarySlot) return nullptr;
  TIndexFile& index = Index();
  if (!index.IsSlotInUse(slot)) return nullptr;
  if (slot == kPrimaryIndexSlot && index.NoPrimaryKey()) return nullptr;
  const TIndexDescriptor& descriptor = index.Descriptor(slot);
  if (descriptor.FieldCount == 0) return nullptr;
  return &descriptor;
}

bool TDataCursor::WalkIndexKeys(int slot, std::span<const uint8_t> start,
                                const TKeyVisitor& visit) {
  if (FilterIndex(slot) == nullptr) return true;
  try {
    std::vector<uint8_t> key(start.begin(), start.end());
    {
      // The filling follows the walked index's segments. Which filling is
      // lowest in key order depends on how the index runs (a whole index
      // descending compares every byte reversed): the lower of the two.
      const int current = index_number_;
      index_number_ = slot;
      TOnFailure restore([&] { index_number_ = current; });
      std::vector<uint8_t> high = key;
      PadKey(key, start.size(), false);
      PadKey(high, start.size(), true);
      if (Layout().Compare(high.data(), key.data()) < 0) key.swap(high);
      index_number_ = current;
    }
    TPosition pos;
    pos.Slot = slot;
    if (!SeekAtLeast(key.data(), pos)) return true;
    // The keys are visited where they stand in each leaf, one page fetch a
    // leaf. A sound index holds one key per record; a damaged one never
    // walks forever.
    const int32_t slots = table_->RecordSlotCount();
    int64_t budget = static_cast<int64_t>(slots) + 1;
    int32_t number = pos.Page;
    TPageRef page = FetchPage(slot, number);
    for (int entry = pos.Entry;;) {
      for (; entry <= page->Count(); ++entry) {
        if (--budget < 0) return true;
        const int32_t record = page->Pointer(entry);
        if (record < 1 || record > slots) Raise(STRATA_INDEXCORRUPT);
        if (!visit(page->Key(entry), record)) return true;
      }
      int32_t next = 0;
      TPageRef next_page;
      if (!LeafReached(TLeafWalker(Index(), slot).Follow(number, *page, true, next, next_page))) {
        return true;
      }
      number = next;
      page = std::move(next_page);
      entry = 1;
    }
  } catch (const TRestartSignal&) {
    return false;
  }
}

bool TDataCursor::ReadRecordForFilter(int32_t record, uint8_t* out, bool& deleted) {
  RequireOpen();
  try {
    ReadRecordImage(record, out, ReadForward);
  } catch (const TRestartSignal&) {
    return false;
  }
  deleted = out[kRecordOffStatus] != RecordLive;
  return true;
}

std::string TDataCursor::ReadBlobForFilter(const TBlobReference& reference) {
  RequireOpen();
  if (reference.FirstBlock <= 0 || !table_->HasBlobFields()) return {};
  TBlobBuffer value;
  value.Cursor = this;
  value.FirstBlock = reference.FirstBlock;
  value.OwnerId = reference.OwnerId;
  value.LoadBlob(table_->GetBlobFile());
  return std::string(value.Value.begin(), value.Value.end());
}

}  // namespace strata
