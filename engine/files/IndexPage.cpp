#include "engine/files/IndexPage.h"

#include <algorithm>
#include <cstring>

#include "engine/files/Codec.h"

namespace strata {

namespace {

// Widths inside entries.
constexpr size_t kPointerWidth = 4;
constexpr size_t kCountWidth = 4;
constexpr size_t kRunByteWidth = 1;

// Runs are found a chunk at a time with memcmp, then byte by byte inside the
// chunk that differs: pages are sized after every change.
constexpr size_t kRunChunk = 16;
constexpr uint8_t kZeroChunk[kRunChunk] = {};

int TrailingZeros(const uint8_t* p, size_t begin, size_t end) {
  const size_t stop = end - std::min<size_t>(end - begin, kMaxCompressionRun);
  size_t at = end;
  while (at - stop >= kRunChunk && std::memcmp(p + at - kRunChunk, kZeroChunk, kRunChunk) == 0) {
    at -= kRunChunk;
  }
  while (at > stop && p[at - 1] == 0) --at;
  return static_cast<int>(end - at);
}

int LeadingEqual(const uint8_t* a, const uint8_t* b, size_t limit) {
  size_t n = 0;
  while (limit - n >= kRunChunk && std::memcmp(a + n, b + n, kRunChunk) == 0) n += kRunChunk;
  while (n < limit && a[n] == b[n]) ++n;
  return static_cast<int>(n);
}

}  // namespace

TIndexPageHeader TIndexPageHeader::Decode(const uint8_t* p) {
  TIndexPageHeader h;
  h.Level = p[kLevelOffset];
  h.EntryCount = DecodeU16LE(p + kEntryCountOffset);
  h.PrevPage = DecodeI32LE(p + kPrevPageOffset);
  h.NextPage = DecodeI32LE(p + kNextPageOffset);
  h.CompressedSize = DecodeU16LE(p + kCompressedSizeOffset);
  return h;
}

void TIndexPageHeader::Encode(uint8_t* p) const {
  p[kLevelOffset] = Level;
  EncodeU16LE(p + kEntryCountOffset, EntryCount);
  EncodeI32LE(p + kPrevPageOffset, PrevPage);
  EncodeI32LE(p + kNextPageOffset, NextPage);
  EncodeU16LE(p + kCompressedSizeOffset, CompressedSize);
}

void TPage::Reset(const TIndexKeyLayout* layout, int32_t page_number) {
  layout_ = layout;
  Clear();
  raw_.clear();
  Dirty = false;
  PinCount = 0;
  PageNumber = page_number;
  Level = LEVEL_ROOT_INTERIOR;
  PrevPage = 0;
  NextPage = 0;
  Free = false;
  LastUse = 0;
}

int TPage::LeafCapacity(size_t key_length) {
  return static_cast<int>(kPageEntryAreaSize / (key_length + kPointerWidth));
}

int TPage::InteriorCapacity(size_t key_length, bool no_count) {
  const size_t entry = key_length + kPointerWidth + (no_count ? 0 : kCountWidth);
  return static_cast<int>(kPageEntryAreaSize / entry);
}

int TPage::Capacity() const {
  return IsLeaf() ? LeafCapacity(KeyLength()) : InteriorCapacity(KeyLength(), layout_->NoCount);
}

void TPage::SetKey(int pos, const uint8_t* key) {
  std::memcpy(keys_.data() + Offset(pos), key, KeyLength());
  RefreshSize(pos);
  RefreshSize(pos + 1);
}

void TPage::RefreshSize(int pos) const {
  if (!sizes_valid_ || pos < 1 || pos > Count()) return;
  const int size = EntrySize(pos);
  total_size_ += size - sizes_[pos - 1];
  sizes_[pos - 1] = size;
}

void TPage::SetPointer(int pos, int32_t pointer) {
  pointers_[pos - 1] = pointer;
}

void TPage::SetSubtreeCount(int pos, int32_t count) {
  counts_[pos - 1] = count;
}

void TPage::InsertEntry(int pos, const uint8_t* key, int32_t pointer, int32_t count) {
  keys_.insert(keys_.begin() + static_cast<ptrdiff_t>(Offset(pos)), key, key + KeyLength());
  pointers_.insert(pointers_.begin() + (pos - 1), pointer);
  counts_.insert(counts_.begin() + (pos - 1), count);
  if (sizes_valid_) {
    sizes_.insert(sizes_.begin() + (pos - 1), 0);
    RefreshSize(pos);
    RefreshSize(pos + 1);
  }
}

void TPage::DeleteEntry(int pos) {
  const auto at = keys_.begin() + static_cast<ptrdiff_t>(Offset(pos));
  keys_.erase(at, at + KeyLength());
  pointers_.erase(pointers_.begin() + (pos - 1));
  counts_.erase(counts_.begin() + (pos - 1));
  if (sizes_valid_) {
    total_size_ -= sizes_[pos - 1];
    sizes_.erase(sizes_.begin() + (pos - 1));
    RefreshSize(pos);
  }
}

void TPage::MoveTailTo(int from, TPage& other, bool to_front) {
  sizes_valid_ = false;
  other.sizes_valid_ = false;
  const auto key_at = keys_.begin() + static_cast<ptrdiff_t>(Offset(from));
  const auto key_to = to_front ? other.keys_.begin() : other.keys_.end();
  const auto ptr_to = to_front ? other.pointers_.begin() : other.pointers_.end();
  const auto cnt_to = to_front ? other.counts_.begin() : other.counts_.end();
  other.keys_.insert(key_to, key_at, keys_.end());
  other.pointers_.insert(ptr_to, pointers_.begin() + (from - 1), pointers_.end());
  other.counts_.insert(cnt_to, counts_.begin() + (from - 1), counts_.end());
  keys_.erase(key_at, keys_.end());
  pointers_.erase(pointers_.begin() + (from - 1), pointers_.end());
  counts_.erase(counts_.begin() + (from - 1), counts_.end());
}

void TPage::MoveHeadTo(int n, TPage& other) {
  sizes_valid_ = false;
  other.sizes_valid_ = false;
  const auto key_end = keys_.begin() + static_cast<ptrdiff_t>(Offset(n + 1));
  other.keys_.insert(other.keys_.end(), keys_.begin(), key_end);
  other.pointers_.insert(other.pointers_.end(), pointers_.begin(), pointers_.begin() + n);
  other.counts_.insert(other.counts_.end(), counts_.begin(), counts_.begin() + n);
  keys_.erase(keys_.begin(), key_end);
  pointers_.erase(pointers_.begin(), pointers_.begin() + n);
  counts_.erase(counts_.begin(), counts_.begin() + n);
}

void TPage::Clear() {
  sizes_valid_ = false;
  keys_.clear();
  pointers_.clear();
  counts_.clear();
}

void TPage::EntryRuns(int pos, int* dup, int* trail) const {
  const int k = KeyLength();
  const uint8_t* key = Key(pos);
  const bool suffix = !layout_->Unique;
  *dup = 0;
  *trail = 0;
  if ((layout_->Compression == CompressDupByte || layout_->Compression == CompressFull) &&
      pos > 1) {
    const uint8_t* prev = Key(pos - 1);
    const int limit = std::min(k, kMaxCompressionRun);
    *dup = LeadingEqual(key, prev, static_cast<size_t>(limit));
  }
  if (layout_->Compression == CompressTrailByte) {
    const bool split_suffix = suffix && k >= kRowIdSuffixSize;
    const int end = split_suffix ? k - kRowIdSuffixSize : k;
    *trail = TrailingZeros(key, 0, static_cast<size_t>(end));
  } else if (layout_->Compression == CompressFull) {
    const bool split_suffix = suffix && k - *dup >= kRowIdSuffixSize + 1;
    const int end = split_suffix ? k - kRowIdSuffixSize : k;
    *trail = TrailingZeros(key, static_cast<size_t>(*dup), static_cast<size_t>(end));
  }
}

int TPage::EntrySize(int pos) const {
  const int k = KeyLength();
  int dup = 0;
  int trail = 0;
  EntryRuns(pos, &dup, &trail);
  switch (layout_->Compression) {
    case CompressDupByte:
      return k - dup + 5;
    case CompressTrailByte:
      return k - trail + 5;
    case CompressFull:
      return k - dup - trail + 6;
    default:
      return k + static_cast<int>(kPointerWidth);
  }
}

int TPage::CompressedSize() const {
  if (!sizes_valid_) {
    sizes_.resize(static_cast<size_t>(Count()));
    total_size_ = 0;
    for (int pos = 1; pos <= Count(); ++pos) {
      sizes_[pos - 1] = EntrySize(pos);
      total_size_ += sizes_[pos - 1];
    }
    sizes_valid_ = true;
  }
  return total_size_;
}

bool TPage::Overflows() const {
  if (IsCompressedLeaf()) return CompressedSize() > static_cast<int>(kPageEntryAreaSize);
  return Count() > Capacity();
}

int64_t TPage::TotalKeys() const {
  if (IsLeaf()) return Count();
  int64_t total = 0;
  for (int32_t c : counts_) total += c;
  return total;
}

int64_t TPage::CountBefore(int pos) const {
  int64_t total = 0;
  for (int i = 1; i < pos && i <= Count(); ++i) total += counts_[i - 1];
  return total;
}

int TPage::FindPosition(const uint8_t* key, TFindMode mode, int64_t* abs_position,
                        bool* found) const {
  const int c = Count();
  if (found) *found = false;
  int result = 0;
  if (mode == FIND_RANGE_START) {
    // First entry not less than key.
    int lo = 1;
    int hi = c + 1;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (layout_->Compare(Key(mid), key) < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    result = IsLeaf() ? lo : std::max(1, lo - 1);
  } else {
    int lo = 1;
    int hi = c;
    bool equal = false;
    while (lo <= hi) {
      const int mid = (lo + hi) / 2;
      const int r = layout_->Compare(Key(mid), key);
      if (r < 0) {
        lo = mid + 1;
        result = mid;
      } else if (r > 0) {
        hi = mid - 1;
      } else {
        result = mid;
        equal = true;
        break;
      }
    }
    if (!equal) result = hi < 1 ? 0 : std::min(hi, c);
    if (mode == FIND_AT_LEAST_ONE && result == 0 && c > 0) result = 1;
    if (mode == FIND_EXACT && found) *found = equal && IsLeaf();
  }
  if (abs_position) {
    if (IsLeaf()) {
      *abs_position += std::max(0, result - 1);
    } else {
      *abs_position += CountBefore(result);
    }
  }
  return result;
}

bool TPage::DecodeImage(const uint8_t* image, std::string* problem) {
  auto fail = [&](const char* text) {
    if (problem) *problem = "page " + std::to_string(PageNumber) + ": " + text;
    Clear();
    return false;
  };
  const TIndexPageHeader h = TIndexPageHeader::Decode(image);
  Clear();
  raw_.clear();
  Level = h.Level;
  PrevPage = h.PrevPage;
  NextPage = h.NextPage;
  // Pages of a tree always hold entries; an empty page is on a free chain.
  Free = h.EntryCount == 0 && h.Level != LEVEL_FULLTEXT_PARAM;
  const uint8_t* area = image + TIndexPageHeader::kSize;
  if (h.Level > LEVEL_FULLTEXT_PARAM) return fail("unknown page level");
  if (h.Level == LEVEL_FULLTEXT_PARAM) {
    raw_.assign(area, area + kPageEntryAreaSize);
    return true;
  }
  if (h.EntryCount == 0) return true;

  const size_t k = KeyLength();
  if (k == 0) return fail("entries on a page of an index without keys");
  if (!IsCompressedLeaf()) {
    if (h.EntryCount > Capacity()) return fail("entry count beyond the page");
    if (h.CompressedSize != 0) return fail("compressed size on an uncompressed page");
    const size_t stride = k + kPointerWidth + (IsLeaf() || layout_->NoCount ? 0 : kCountWidth);
    keys_.resize(h.EntryCount * k);
    pointers_.resize(h.EntryCount);
    counts_.assign(h.EntryCount, 0);
    for (int i = 0; i < h.EntryCount; ++i) {
      const uint8_t* e = area + static_cast<size_t>(i) * stride;
      std::memcpy(keys_.data() + i * k, e, k);
      pointers_[i] = DecodeI32LE(e + k);
      if (!IsLeaf() && !layout_->NoCount) counts_[i] = DecodeI32LE(e + k + kPointerWidth);
    }
    return true;
  }

  // Compressed leaf: rebuild each key from the previous one. Every entry
  // takes at least a run byte and its record number.
  if (h.EntryCount > kPageEntryAreaSize / (kPointerWidth + kRunByteWidth)) {
    return fail("entry count beyond the page");
  }
  const bool suffix = !layout_->Unique;
  const uint8_t compression = layout_->Compression;
  keys_.assign(h.EntryCount * k, 0);
  pointers_.resize(h.EntryCount);
  counts_.assign(h.EntryCount, 0);
  size_t at = 0;
  auto take = [&](size_t n) { return at + n <= kPageEntryAreaSize; };
  for (int i = 0; i < h.EntryCount; ++i) {
    uint8_t* key = keys_.data() + i * k;
    size_t dup = 0;
    size_t trail = 0;
    if (compression == CompressDupByte || compression == CompressFull) {
      if (!take(kRunByteWidth)) return fail("entries run past the page");
      dup = area[at++];
      if (dup > k || dup > static_cast<size_t>(kMaxCompressionRun) || (i == 0 && dup != 0))
        return fail("bad dup byte");
      if (dup > 0) std::memcpy(key, key - k, dup);
    }
    if (compression == CompressTrailByte || compression == CompressFull) {
      if (!take(kRunByteWidth)) return fail("entries run past the page");
      trail = area[at++];
    }
    // [begin, end) is the stretch whose trailing zeros were cut; the row-id
    // suffix, when split off, follows it.
    size_t begin = 0;
    size_t end = k;
    bool split_suffix = false;
    if (compression == CompressDupByte) {
      begin = dup;
    } else if (compression == CompressTrailByte) {
      split_suffix = suffix && k >= static_cast<size_t>(kRowIdSuffixSize);
    } else if (compression == CompressFull) {
      begin = dup;
      split_suffix = suffix && k - dup >= static_cast<size_t>(kRowIdSuffixSize) + 1;
    }
    if (split_suffix) end = k - static_cast<size_t>(kRowIdSuffixSize);
    if (trail > end - begin || trail > static_cast<size_t>(kMaxCompressionRun))
      return fail("bad trail byte");
    const size_t middle = end - begin - trail;
    const size_t tail = split_suffix ? static_cast<size_t>(kRowIdSuffixSize) : 0;
    if (!take(middle + tail + kPointerWidth)) return fail("entries run past the page");
    std::memcpy(key + begin, area + at, middle);
    at += middle;
    if (tail) {
      std::memcpy(key + end, area + at, tail);
      at += tail;
    }
    pointers_[i] = DecodeI32LE(area + at);
    at += kPointerWidth;
  }
  if (at != h.CompressedSize) return fail("compressed size does not match the entries");
  return true;
}

bool TPage::EncodeImage(uint8_t* image) const {
  std::memset(image, 0, kIndexPageSize);
  if (!Free && Level != LEVEL_FULLTEXT_PARAM && Overflows()) return false;
  TIndexPageHeader h;
  h.Level = Level;
  h.PrevPage = PrevPage;
  h.NextPage = NextPage;
  uint8_t* area = image + TIndexPageHeader::kSize;
  if (Level == LEVEL_FULLTEXT_PARAM) {
    std::memcpy(area, raw_.data(), std::min(raw_.size(), kPageEntryAreaSize));
    h.Encode(image);
    return true;
  }
  if (Free) {
    h.Encode(image);
    return true;
  }
  h.EntryCount = static_cast<uint16_t>(Count());
  const size_t k = KeyLength();
  if (!IsCompressedLeaf()) {
    const size_t stride = k + kPointerWidth + (IsLeaf() || layout_->NoCount ? 0 : kCountWidth);
    for (int i = 0; i < Count(); ++i) {
      uint8_t* e = area + static_cast<size_t>(i) * stride;
      std::memcpy(e, keys_.data() + i * k, k);
      EncodeI32LE(e + k, pointers_[i]);
      if (!IsLeaf() && !layout_->NoCount) EncodeI32LE(e + k + kPointerWidth, counts_[i]);
    }
    h.Encode(image);
    return true;
  }

  const bool suffix = !layout_->Unique;
  const uint8_t compression = layout_->Compression;
  size_t at = 0;
  for (int pos = 1; pos <= Count(); ++pos) {
    const uint8_t* key = Key(pos);
    int dup_run = 0;
    int trail_run = 0;
    EntryRuns(pos, &dup_run, &trail_run);
    const size_t dup = static_cast<size_t>(dup_run);
    const size_t trail = static_cast<size_t>(trail_run);
    size_t begin = 0;
    size_t end = k;
    bool split_suffix = false;
    if (compression == CompressDupByte) {
      area[at++] = static_cast<uint8_t>(dup);
      begin = dup;
    } else if (compression == CompressTrailByte) {
      area[at++] = static_cast<uint8_t>(trail);
      split_suffix = suffix && k >= static_cast<size_t>(kRowIdSuffixSize);
    } else {
      area[at++] = static_cast<uint8_t>(dup);
      area[at++] = static_cast<uint8_t>(trail);
      begin = dup;
      split_suffix = suffix && k - dup >= static_cast<size_t>(kRowIdSuffixSize) + 1;
    }
    if (split_suffix) end = k - static_cast<size_t>(kRowIdSuffixSize);
    const size_t middle = end - begin - trail;
    std::memcpy(area + at, key + begin, middle);
    at += middle;
    if (split_suffix) {
      std::memcpy(area + at, key + end, static_cast<size_t>(kRowIdSuffixSize));
      at += static_cast<size_t>(kRowIdSuffixSize);
    }
    EncodeI32LE(area + at, pointers_[pos - 1]);
    at += kPointerWidth;
  }
  h.CompressedSize = static_cast<uint16_t>(at);
  h.Encode(image);
  return true;
}

}  // namespace strata
