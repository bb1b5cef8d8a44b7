/*
 * Serves the filter optimiser from a TDataCursor. A condition picks an index by its first field,
 * and that slot is pushed on selected_ so a nested condition can pop back to the outer one. Ranges
 * are counted or turned into record bitmaps by walking the selected index's keys through the
 * cursor. One key helper per slot is built on first use and kept in keys_.
 */
#include "engine/expr/CursorIndexAccess.h"

#include "engine/base/FieldTypes.h"
#include "engine/files/IndexFile.h"

namespace strata {

TCursorIndexAccess::TCursorIndexAccess(TDataCursor& cursor) : cursor_(cursor) {
  context_.Fields = &cursor_.Fields();
  context_.LanguageId = cursor_.LanguageId();
  context_.SortId = cursor_.SortId();
}

bool TCursorIndexAccess::SelectIndex(uint16_t field_no, bool case_insensitive) {
  // Field numbers are 1-based.
  if (field_no < 1 || field_no > cursor_.Fields().size()) return false;
  const bool text = cursor_.Fields()[field_no - 1u].DataType == TypeString;
  for (int slot = kPrimaryIndexSlot; slot <= kLastSecondarySlot; ++slot) {
    const TIndexDescriptor* index = cursor_.FilterIndex(slot);
    if (index == nullptr || index->FieldNumbers[0] != field_no) continue;
    // The case flag only narrows the choice for string fields. For any other type, an index whose
    // first field matches serves.
    if (text && index->CaseInsensitive != case_insensitive) continue;
    auto& keys = keys_[slot];
    if (!keys) keys = std::make_unique<TFirstFieldKeys>(context_, *index);
    // A helper that is not Valid stays cached, so later calls skip that slot without building it
    // again.
    if (!keys->Valid()) continue;
    selected_.push_back(slot);
    return true;
  }
  return false;
}

void TCursorIndexAccess::RestoreIndex() {
  if (!selected_.empty()) selected_.pop_back();
}

const TFirstFieldKeys& TCursorIndexAccess::SelectedKeys() {
  // Needs a selection left by a successful SelectIndex.
  return *keys_.at(selected_.back());
}

int32_t TCursorIndexAccess::SelectedKeyLength() {
  const TIndexDescriptor* index = cursor_.FilterIndex(selected_.back());
  return index == nullptr ? 0 : index->KeyLength;
}

template <typename TVisit>
bool TCursorIndexAccess::WalkRange(const TKeyRange& range, TVisit&& visit) {
  const TFirstFieldKeys& keys = SelectedKeys();
  std::span<const uint8_t> start;
  // With no low bound the span stays empty, and the walk starts at the first key.
  if (range.Low.Present) start = range.Low.Segment;
  return cursor_.WalkIndexKeys(selected_.back(), start, [&](const uint8_t* key, int32_t record) {
    // Keys come in index order: past the high bound nothing follows.
    if (range.High.Present && keys.CompareSegments(key, range.High.Segment.data()) > 0) {
      return false;
    }
    // InRange still checks both bounds, so keys equal to a bound are kept or dropped by its rules.
    if (keys.InRange(range, key)) visit(record);
    return true;
  });
}

bool TCursorIndexAccess::CountRange(const TKeyRange& range, int32_t& count) {
  count = 0;
  return WalkRange(range, [&](int32_t) { ++count; });
}

bool TCursorIndexAccess::ScanRange(const TKeyRange& range, TRecordsBitmap& bitmap) {
  bitmap.ClearAll();
  const int32_t size = bitmap.GetSize();
  return WalkRange(range, [&](int32_t record) {
    // Record numbers outside 1..size are dropped rather than set.
    if (record >= 1 && record <= size) bitmap.Set(record);
  });
}

bool TCursorIndexAccess::ReadRecord(int32_t n, const uint8_t*& data, int& size, bool& deleted) {
  record_.resize(static_cast<size_t>(cursor_.RecordSize()));
  if (!cursor_.ReadRecordForFilter(n, record_.data(), deleted)) return false;
  // data points into record_, which is reused, so it is only valid until the next ReadRecord.
  data = record_.data();
  size = static_cast<int>(record_.size());
  return true;
}

}  // namespace strata
