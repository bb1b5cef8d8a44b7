// TDataCursor key search: key images from record buffers, the filling of
// partial keys, the descent that positions the cursor on a key, Find with its
// "found" decision, and the keys of ranges.
//
// Filling. A partial key (some leading fields, perhaps some leading
// characters of the next one) is completed to a whole key image by filling
// its tail with the lowest or highest value each segment can hold. With a
// table language the string characters are the language's lowest and
// highest characters (its character order map), so keys whose tail
// characters collate below a blank are still inside a prefix search. A
// whole segment filled low becomes a null segment (presence 0, zero bytes),
// which is the lowest a segment can be: a prefix search then also finds
// entries whose trailing fields are null or empty.
//
// Low and high are meant in the order of an ascending index: the low filling
// gives the first key with the prefix, the high filling the last. With a
// table language a descending field of an ascending index is compared
// reversed rather than stored inverted, so its segment takes the opposite
// filling. An index descending as a whole compares every key reversed: there
// the high filling gives the first key with the prefix (without a language
// bytes of 0xFF, which the reversed comparison puts first). A prefix search
// and the start of a range therefore fill such an index high, the end of a
// range low.
#include <algorithm>
#include <cstring>

#include "engine/DataCursor.h"
#include "engine/DataCursorInternal.h"
#include "engine/DataTable.h"
#include "engine/files/IndexFile.h"
#include "engine/files/IndexKeyLayout.h"
#include "engine/files/IndexTree.h"

namespace strata {

namespace {

constexpr uint8_t kLowByte = 0x00;
constexpr uint8_t kHighByte = 0xFF;

}  // namespace

std::vector<uint8_t> TDataCursor::BuildKey(const uint8_t* record) const {
  RequireOpen();
  if (NaturalOrder()) return {};
  return Index().KeyOf(index_number_, record, static_cast<size_t>(record_size_));
}

void TDataCursor::PadKey(std::vector<uint8_t>& key, size_t p, bool high) const {
  const TIndexKeyLayout& layout = Layout();
  key.resize(layout.KeyLength, 0);
  const size_t length = key.size();
  if (p >= length) return;
  const bool by_segment =
      language_id_ != 0 && index_number_ != kSysDeletedSlot && index_number_ != kSysTextSlot;
  if (!by_segment) {
    std::fill(key.begin() + static_cast<std::ptrdiff_t>(p), key.end(), high ? kHighByte : kLowByte);
    return;
  }
  size_t offset = 0;
  for (const TKeySegment& segment : layout.Segments) {
    const size_t start = offset;
    const size_t end = std::min(length, start + 1 + segment.Width);
    offset = end;
    if (end <= p) continue;
    // With a language a descending field is compared reversed rather than
    // stored inverted: its lowest value in index order is its highest byte.
    const bool segment_high = (segment.Descending && !layout.Descending) ? !high : high;
    if (p <= start) {
      // The whole segment: null at the low end, highest present value at
      // the high end.
      if (!segment_high) {
        std::fill(key.begin() + static_cast<std::ptrdiff_t>(start),
                  key.begin() + static_cast<std::ptrdiff_t>(end), kLowByte);
        continue;
      }
      key[start] = kHighByte;
      const uint8_t fill = segment.IsString ? char_map_[255] : kHighByte;
      std::fill(key.begin() + static_cast<std::ptrdiff_t>(start + 1),
                key.begin() + static_cast<std::ptrdiff_t>(end), fill);
      continue;
    }
    // The segment holds p: its value is filled from p on.
    uint8_t fill = segment_high ? kHighByte : kLowByte;
    if (segment.IsString) fill = segment_high ? char_map_[255] : char_map_[0];
    std::fill(key.begin() + static_cast<std::ptrdiff_t>(p),
              key.begin() + static_cast<std::ptrdiff_t>(end), fill);
  }
  // The row-id suffix (and anything after the last segment).
  const size_t tail = std::max(p, offset);
  if (tail < length) {
    std::fill(key.begin() + static_cast<std::ptrdiff_t>(tail), key.end(),
              high ? kHighByte : kLowByte);
  }
}

void TDataCursor::PadKeyLow(std::vector<uint8_t>& key, size_t p) const {
  RequireOpen();
  if (NaturalOrder()) return;
  PadKey(key, p, false);
}

void TDataCursor::PadKeyHigh(std::vector<uint8_t>& key, size_t p) const {
  RequireOpen();
  if (NaturalOrder()) return;
  PadKey(key, p, true);
}

int TDataCursor::CompareKeys(const uint8_t* a, const uint8_t* b, size_t n) const {
  RequireOpen();
  const TIndexKeyLayout& layout = Layout();
  const size_t length = layout.KeyLength;
  n = std::min(n, length);
  // Both images agree beyond n once filled alike, so the order of the
  // filled images is the order of their first n bytes.
  std::vector<uint8_t> left(a, a + length);
  std::vector<uint8_t> right(b, b + length);
  PadKey(left, n, false);
  PadKey(right, n, false);
  return layout.Compare(left.data(), right.data());
}

size_t TDataCursor::PrefixLength(int field_count, int partial_length) const {
  const TIndexKeyLayout& layout = Layout();
  size_t length = 0;
  const int fields = std::min<int>(field_count, static_cast<int>(layout.Segments.size()));
  for (int i = 0; i < fields; ++i) length += layout.Segments[i].Width + 1u;
  // Leading characters of the next field, never more than that field holds.
  if (partial_length > 0 && fields < static_cast<int>(layout.Segments.size())) {
    const size_t width = layout.Segments[static_cast<size_t>(fields)].Width;
    length += std::min(static_cast<size_t>(partial_length), width) + 1;
  }
  return std::min<size_t>(length, layout.KeyLength);
}

bool TDataCursor::SearchKey(const uint8_t* key, bool nearest, bool keep_crack) {
  const bool was_bof = bof_ && !eof_;
  const bool was_eof = eof_ && !bof_;
  const TIndexKeyLayout& layout = Layout();
  if (RangeEmpty() || (bitmaps_.GetNavigation() && bitmaps_.GetVisibleCount() == 0)) {
    SetNoRecords();
    return false;
  }

  if (keep_crack && (was_bof || was_eof)) {
    // A cursor on a crack stays on that crack of the (possibly changed)
    // records.
    if (was_bof ? GoFirst() : GoLast()) {
      bof_ = was_bof;
      eof_ = was_eof;
    } else {
      SetNoRecords();
    }
    return false;
  }

  if (range_active_) {
    if (!range_start_.empty() && layout.Compare(key, range_start_.data()) < 0) {
      if (!GoFirst()) SetNoRecords();
      return false;
    }
    if (!range_end_.empty() && layout.Compare(key, range_end_.data()) > 0) {
      if (!GoLast()) SetNoRecords();
      return false;
    }
  }

  TPosition& pos = seek_scratch_;
  pos.Reset(index_number_);
  bool found = false;
  bool at_end = false;
  if (SeekAtLeast(key, pos)) {
    found = layout.Compare(pos.Key.data(), key) == 0 && InRange(pos) && Visible(pos.Record);
  } else {
    at_end = true;  // every key is below
  }
  (void)nearest;  // the cursor always comes to rest on a record it may show
  if (!at_end && FirstVisibleFrom(pos)) {
    PlaceAt(pos);
    return found;
  }
  // Nothing at or above the key: the last record, on the EOF crack.
  if (!GoLast()) {
    SetNoRecords();
    return false;
  }
  eof_ = true;
  return false;
}

bool TDataCursor::KeyExists(const uint8_t* key) {
  RequireOpen();
  if (NaturalOrder()) return false;
  const bool system = index_number_ == kSysDeletedSlot || index_number_ == kSysTextSlot;
  if (!Layout().Unique && !system) return false;
  return Run([&] {
    TPosition pos;
    pos.Slot = index_number_;
    return SeekAtLeast(key, pos) && Layout().Compare(pos.Key.data(), key) == 0;
  });
}

bool TDataCursor::Find(bool key_is_image, const uint8_t* key, uint8_t* output, int partial_length,
                       bool nearest, int field_count) {
  RequireOpen();
  if (NaturalOrder()) return false;
  if (key == nullptr) return false;
  return Run([&] {
    const TIndexKeyLayout& layout = Layout();
    std::vector<uint8_t>& search = search_key_;
    if (key_is_image) {
      search.assign(key, key + layout.KeyLength);
    } else {
      Index().KeyOf(index_number_, key, static_cast<size_t>(record_size_), search);
    }
    const int index_fields = static_cast<int>(layout.Segments.size());
    const bool prefix = (field_count > 0 && field_count < index_fields) || !layout.Unique ||
                        (field_count == 0 && partial_length > 0);
    if (!layout.Unique && field_count == 0 && partial_length == 0) field_count = index_fields;

    bool found = false;
    if (prefix) {
      const size_t length = PrefixLength(field_count, std::max(partial_length, 0));
      PadKey(search, length, layout.Descending);
      SearchKey(search.data(), true, false);
      found = !(bof_ && eof_) && !eof_ && CompareKeys(pos_.Key.data(), search.data(), length) == 0;
    } else {
      found = SearchKey(search.data(), nearest, false);
    }
    if (eof_ && !bof_) {
      // Every key was below: stand on the last record itself.
      eof_ = false;
    }
    if (bof_ && eof_) {
      if (output != nullptr) std::memset(output, 0, static_cast<size_t>(record_size_));
      return false;
    }
    ReadCurrent(output, false);
    return found;
  });
}

// ---------------------------------------------------------------------------
// Ranges

std::vector<uint8_t> TDataCursor::BoundKey(const TKeyBound& bound, bool start) const {
  // A bound that was not given is an open end of the range.
  if (bound.Data == nullptr) return {};
  const TIndexKeyLayout& layout = Layout();
  std::vector<uint8_t> key = bound.IsImage
                                 ? std::vector<uint8_t>(bound.Data, bound.Data + layout.KeyLength)
                                 : BuildKey(bound.Data);
  const int index_fields = static_cast<int>(layout.Segments.size());
  const bool partial = (bound.FieldCount > 0 && bound.FieldCount < index_fields) ||
                       !layout.Unique || bound.PartialLength > 0;
  if (partial) {
    // No field count and no partial length on an index that is not unique
    // means every field: only the row-id suffix is filled.
    const int fields =
        (bound.FieldCount == 0 && bound.PartialLength <= 0) ? index_fields : bound.FieldCount;
    const size_t length = PrefixLength(fields, std::max(bound.PartialLength, 0));
    // The start is filled low and the end high in index order.
    const bool high = start ? layout.Descending : !layout.Descending;
    PadKey(key, length, high);
  }
  return key;
}

void TDataCursor::SetRange(const TKeyBound& start, const TKeyBound& end) {
  RequireOpen();
  Run([&] {
    if (NaturalOrder()) {
      // A range has no effect in natural order; it is kept for nothing.
      range_active_ = false;
      return;
    }
    const TPosition mark = pos_;
    const bool had_records = !(bof_ && eof_);
    range_start_ = BoundKey(start, true);
    range_end_ = BoundKey(end, false);
    range_active_ = true;
    RebuildPositions();
    if (had_records && !mark.Key.empty()) {
      bof_ = eof_ = false;
      RestorePosition(mark, false);
    } else {
      RestAtBegin();
    }
  });
}

void TDataCursor::ResetRange() {
  RequireOpen();
  Run([&] {
    const TPosition mark = pos_;
    const bool was_bof = bof_;
    const bool was_eof = eof_;
    range_active_ = false;
    range_start_.clear();
    range_end_.clear();
    RebuildPositions();
    if ((was_bof && was_eof) || mark.Key.empty()) {
      RestAtBegin();
      return;
    }
    bof_ = was_bof;
    eof_ = was_eof;
    RestorePosition(mark, true);
  });
}

}  // namespace strata
