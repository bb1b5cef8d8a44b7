/*
 * Keeps one decoded B-tree index page in memory and converts it to and from its on-disk image.
 * Entries live in parallel arrays: keys_ holds Count() keys of KeyLength() bytes back to back,
 * pointers_ holds one pointer per entry, and counts_ holds interior subtree counts or stays empty.
 * Each single-entry change first reports the old state to follow_.Log, clears run_mismatches_, and
 * keeps the per-entry size cache sizes_ and its sum total_size_ current while sizes_valid_ is set;
 * bulk moves stop following and drop the cache. Compressed leaves store each key as a prefix run
 * shared with the previous key, a cut-off run of trailing zeros, and the bytes in between.
 */
#include "engine/files/IndexPage.h"

#include <algorithm>
#include <cstring>

#include "engine/files/Codec.h"

namespace strata {

namespace {

// Widths inside entries.
constexpr size_t kPointerWidth = 4;
constexpr size_t kCountWidth = 4;
constexpr size_t kRunByteWidth = TCompressedLeafEntry::kRunByteWidth;
constexpr size_t kRowIdSuffix = static_cast<size_t>(kRowIdSuffixSize);

// A page's entry arrays grow by a quarter of what they hold, at least 16
// entries, and no further than the page can hold: a cache of decoded pages
// then takes little more memory than the pages' entries, where doubling left
// up to twice that.
constexpr size_t kEntryGrowthDivisor = 4;
constexpr size_t kEntryGrowthMin = 16;

// Runs are found a chunk at a time with memcmp, then byte by byte inside the
// chunk that differs: pages are sized after every change.
constexpr size_t kRunChunk = 16;
constexpr uint8_t kZeroChunk[kRunChunk] = {};

// Counts the zero bytes ending at end, going back no further than begin and no more than
// kMaxCompressionRun bytes. Whole 16-byte zero chunks are skipped first, then single bytes.
int TrailingZeros(const uint8_t* p, size_t begin, size_t end) {
  const size_t stop = end - std::min<size_t>(end - begin, kMaxCompressionRun);
  size_t at = end;
  while (at - stop >= kRunChunk && std::memcmp(p + at - kRunChunk, kZeroChunk, kRunChunk) == 0) {
    at -= kRunChunk;
  }
  while (at > stop && p[at - 1] == 0) --at;
  return static_cast<int>(end - at);
}

// Length of the common prefix of a and b, at most limit bytes, found chunk by chunk and then byte
// by byte.
int LeadingEqual(const uint8_t* a, const uint8_t* b, size_t limit) {
  size_t n = 0;
  while (limit - n >= kRunChunk && std::memcmp(a + n, b + n, kRunChunk) == 0) n += kRunChunk;
  while (n < limit && a[n] == b[n]) ++n;
  return static_cast<int>(n);
}

}  // namespace

// Full compression stores a dup byte and a trail byte per entry, dup-only and trail-only one each,
// and other modes none.
size_t TCompressedLeafEntry::RunBytes(uint8_t compression) {
  return (HasDup(compression) ? kRunByteWidth : 0) + (HasTrail(compression) ? kRunByteWidth : 0);
}

bool TCompressedLeafEntry::HasDup(uint8_t compression) {
  return compression == CompressDupByte || compression == CompressFull;
}

bool TCompressedLeafEntry::HasTrail(uint8_t compression) {
  return compression == CompressTrailByte || compression == CompressFull;
}

// Gives the key bytes covered by the trail count and the stored middle. Begin skips the dup run.
// When the row-id suffix is split off, End stops before it, so trailing zeros are counted in front
// of the suffix and the suffix is stored whole after the middle.
TCompressedLeafEntry::TStretch TCompressedLeafEntry::Stretch(uint8_t compression, bool unique,
                                                             size_t key_length, size_t dup) {
  TStretch s;
  s.Begin = HasDup(compression) ? dup : 0;
  s.End = key_length;
  if (compression == CompressTrailByte) {
    // Trail-only splits whenever a non-unique key can hold a suffix. Full compression splits only
    // when at least one byte besides the suffix remains after the dup run: with key length 20 and
    // dup 16 (4 bytes left), nothing splits and End stays 20.
    s.SplitSuffix = !unique && key_length >= kRowIdSuffix;
  } else if (compression == CompressFull) {
    s.SplitSuffix = !unique && key_length - dup >= kRowIdSuffix + 1;
  }
  if (s.SplitSuffix) s.End = key_length - kRowIdSuffix;
  return s;
}

bool TCompressedLeafEntry::CountsTrail(uint8_t compression, bool unique, size_t key_length,
                                       size_t dup) {
  if (!HasTrail(compression)) return false;
  // Matches Stretch: in that same full-compression case, with too few bytes past the dup run, no
  // trail is counted and EntryRuns leaves it 0.
  return compression != CompressFull || unique || key_length - dup >= kRowIdSuffix + 1;
}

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

// Readies the object for another page. Following stops first so none of the clearing reaches the
// log, and the level defaults to root interior until an image is decoded.
void TPage::Reset(const TIndexKeyLayout* layout, int32_t page_number) {
  StopFollowing();
  layout_ = layout;
  Clear();
  raw_.clear();
  MarkClean();
  PinCount = 0;
  PageNumber = page_number;
  Level = LEVEL_ROOT_INTERIOR;
  PrevPage = 0;
  NextPage = 0;
  Free = false;
}

// Each uncompressed leaf entry is the key plus a 4-byte pointer, so a 12-byte key fits
// kPageEntryAreaSize / 16 entries.
int TPage::LeafCapacity(size_t key_length) {
  return static_cast<int>(kPageEntryAreaSize / (key_length + kPointerWidth));
}

// Interior entries also carry a 4-byte subtree count unless the index is NoCount.
int TPage::InteriorCapacity(size_t key_length, bool no_count) {
  const size_t entry = key_length + kPointerWidth + (no_count ? 0 : kCountWidth);
  return static_cast<int>(kPageEntryAreaSize / entry);
}

int TPage::Capacity() const {
  return IsLeaf() ? LeafCapacity(KeyLength()) : InteriorCapacity(KeyLength(), layout_->NoCount);
}

void TPage::SetKey(int pos, const uint8_t* key) {
  if (follow_.Log != nullptr) follow_.Log->SettingKey(follow_.Id, pos, Key(pos), KeyLength());
  run_mismatches_.clear();
  std::memcpy(keys_.data() + Offset(pos), key, KeyLength());
  // The next entry is refreshed too, because its dup run is measured against this key.
  RefreshSize(pos);
  RefreshSize(pos + 1);
}

void TPage::RefreshSize(int pos) const {
  // Const, but updates the cached sizes. It does nothing while the cache is invalid or pos is
  // outside 1..Count(), which covers pos + 1 past the last entry.
  if (!sizes_valid_ || pos < 1 || pos > Count()) return;
  const int size = EntrySize(pos);
  total_size_ += size - sizes_[pos - 1];
  sizes_[pos - 1] = size;
}

void TPage::SetPointer(int pos, int32_t pointer) {
  if (follow_.Log != nullptr) follow_.Log->SettingPointer(follow_.Id, pos, Pointer(pos));
  pointers_[pos - 1] = pointer;
}

void TPage::SetSubtreeCount(int pos, int32_t count) {
  if (follow_.Log != nullptr) follow_.Log->SettingCount(follow_.Id, pos, SubtreeCount(pos));
  // counts_ is allocated lazily. While it is empty every count reads as zero (TotalKeys and
  // CountBefore sum nothing), so storing 0 leaves it empty.
  if (counts_.empty()) {
    if (count == 0) return;
    HoldCounts();
  }
  counts_[pos - 1] = count;
}

void TPage::HoldCounts() {
  // Sized to the current entry count and filled with zeros, which keeps counts_ parallel to
  // pointers_.
  if (counts_.empty()) counts_.assign(pointers_.size(), 0);
}

void TPage::ReserveEntries(size_t count) {
  const size_t held = pointers_.capacity();
  if (held >= count) return;
  // For example, 40 entries held and 41 asked for gives a target of 40 + 10 + 16 = 66.
  size_t target = std::max(count, held + held / kEntryGrowthDivisor + kEntryGrowthMin);
  // A page never holds more than one entry beyond its capacity (until it is
  // split); compressed leaves are bounded by their size instead.
  if (!IsCompressedLeaf()) {
    // The cap is Capacity() + 1, or count when count is larger.
    target = std::min(target, std::max(count, static_cast<size_t>(Capacity()) + 1));
  }
  keys_.reserve(target * KeyLength());
  pointers_.reserve(target);
  if (!counts_.empty()) counts_.reserve(target);
  if (sizes_valid_) sizes_.reserve(target);
}

void TPage::InsertEntry(int pos, const uint8_t* key, int32_t pointer, int32_t count) {
  // Whatever may fail comes first: once the log holds the step, the entry
  // goes in whole, every array having room for it.
  const size_t n = pointers_.size() + 1;
  ReserveEntries(n);
  // counts_ is used once it exists or once a non-zero count arrives.
  const bool counted = count != 0 || !counts_.empty();
  if (counted) HoldCounts();
  // ReserveEntries returns early when pointers_ already has room, so keys_, counts_ and sizes_ are
  // checked separately. After this, none of the inserts below has to allocate.
  const size_t room = std::max(n, pointers_.capacity());
  if (keys_.capacity() < n * KeyLength()) keys_.reserve(room * KeyLength());
  if (counted && counts_.capacity() < n) counts_.reserve(room);
  if (sizes_valid_ && sizes_.capacity() < n) sizes_.reserve(room);
  if (follow_.Log != nullptr) follow_.Log->Inserting(follow_.Id, pos);
  run_mismatches_.clear();
  keys_.insert(keys_.begin() + static_cast<ptrdiff_t>(Offset(pos)), key, key + KeyLength());
  if (counted) counts_.insert(counts_.begin() + (pos - 1), count);
  pointers_.insert(pointers_.begin() + (pos - 1), pointer);
  if (sizes_valid_) {
    // A 0 placeholder goes in first so RefreshSize(pos) adds the full size. pos + 1 is refreshed
    // because its predecessor has changed.
    sizes_.insert(sizes_.begin() + (pos - 1), 0);
    RefreshSize(pos);
    RefreshSize(pos + 1);
  }
}

void TPage::DeleteEntry(int pos) {
  if (follow_.Log != nullptr) {
    // The whole entry, count included, is logged so that it can be put back.
    follow_.Log->Deleting(follow_.Id, pos, Key(pos), KeyLength(), Pointer(pos), SubtreeCount(pos));
  }
  run_mismatches_.clear();
  const auto at = keys_.begin() + static_cast<ptrdiff_t>(Offset(pos));
  keys_.erase(at, at + KeyLength());
  pointers_.erase(pointers_.begin() + (pos - 1));
  if (!counts_.empty()) counts_.erase(counts_.begin() + (pos - 1));
  if (sizes_valid_) {
    total_size_ -= sizes_[pos - 1];
    sizes_.erase(sizes_.begin() + (pos - 1));
    // The entry that moved into pos now follows a different key, so its dup run and size are
    // measured again.
    RefreshSize(pos);
  }
}

void TPage::MoveTailTo(int from, TPage& other, bool to_front) {
  // Bulk moves are not logged entry by entry. Both pages stop following, and both size caches are
  // dropped for CompressedSize to rebuild.
  StopFollowing();
  other.StopFollowing();
  sizes_valid_ = false;
  other.sizes_valid_ = false;
  run_mismatches_.clear();
  other.run_mismatches_.clear();
  // If either page holds counts, both must, so the moved counts line up with the moved pointers.
  const bool counted = !counts_.empty() || !other.counts_.empty();
  if (counted) {
    HoldCounts();
    other.HoldCounts();
  }
  // Entries from..Count() move: with Count() 10 and from 6, that is 5 entries, placed before or
  // after the other page's entries.
  other.ReserveEntries(other.pointers_.size() + pointers_.size() - static_cast<size_t>(from - 1));
  const auto key_at = keys_.begin() + static_cast<ptrdiff_t>(Offset(from));
  const auto key_to = to_front ? other.keys_.begin() : other.keys_.end();
  const auto ptr_to = to_front ? other.pointers_.begin() : other.pointers_.end();
  other.keys_.insert(key_to, key_at, keys_.end());
  other.pointers_.insert(ptr_to, pointers_.begin() + (from - 1), pointers_.end());
  if (counted) {
    const auto cnt_to = to_front ? other.counts_.begin() : other.counts_.end();
    other.counts_.insert(cnt_to, counts_.begin() + (from - 1), counts_.end());
    counts_.erase(counts_.begin() + (from - 1), counts_.end());
  }
  keys_.erase(key_at, keys_.end());
  pointers_.erase(pointers_.begin() + (from - 1), pointers_.end());
  ReleaseSpareRoom();
}

// Moves entries 1..n to the end of other, mirroring MoveTailTo, and likewise ends following and
// drops both size caches.
void TPage::MoveHeadTo(int n, TPage& other) {
  StopFollowing();
  other.StopFollowing();
  sizes_valid_ = false;
  other.sizes_valid_ = false;
  run_mismatches_.clear();
  other.run_mismatches_.clear();
  const bool counted = !counts_.empty() || !other.counts_.empty();
  if (counted) {
    HoldCounts();
    other.HoldCounts();
  }
  other.ReserveEntries(other.pointers_.size() + static_cast<size_t>(n));
  const auto key_end = keys_.begin() + static_cast<ptrdiff_t>(Offset(n + 1));
  other.keys_.insert(other.keys_.end(), keys_.begin(), key_end);
  other.pointers_.insert(other.pointers_.end(), pointers_.begin(), pointers_.begin() + n);
  if (counted) {
    other.counts_.insert(other.counts_.end(), counts_.begin(), counts_.begin() + n);
    counts_.erase(counts_.begin(), counts_.begin() + n);
  }
  keys_.erase(keys_.begin(), key_end);
  pointers_.erase(pointers_.begin(), pointers_.begin() + n);
  ReleaseSpareRoom();
}

void TPage::ReleaseSpareRoom() {
  // Only worth a new allocation when at least a third of the room is spare
  // (a page split in two keeps about half its entries, one more or less).
  if (pointers_.size() * 3 > pointers_.capacity() * 2) return;
  keys_.shrink_to_fit();
  pointers_.shrink_to_fit();
  counts_.shrink_to_fit();
  // sizes_ is released only while invalid, because the next CompressedSize rebuilds it whole.
  if (!sizes_valid_) {
    sizes_.clear();
    sizes_.shrink_to_fit();
  }
}

// Empties the entry arrays only. raw_, the level, the links and the flags are left to the caller.
void TPage::Clear() {
  StopFollowing();
  sizes_valid_ = false;
  run_mismatches_.clear();
  keys_.clear();
  pointers_.clear();
  counts_.clear();
}

void TPage::EntryRuns(int pos, int* dup, int* trail) const {
  const size_t k = KeyLength();
  const uint8_t compression = layout_->Compression;
  const uint8_t* key = Key(pos);
  *dup = 0;
  *trail = 0;
  // The first entry has no predecessor and therefore no dup run. The run is capped at both the key
  // length and kMaxCompressionRun.
  if (TCompressedLeafEntry::HasDup(compression) && pos > 1) {
    const size_t limit = std::min<size_t>(k, kMaxCompressionRun);
    *dup = LeadingEqual(key, Key(pos - 1), limit);
  }
  const size_t d = static_cast<size_t>(*dup);
  // The trail is measured only over the stretch after the dup run, so dup and trail never overlap.
  if (TCompressedLeafEntry::CountsTrail(compression, layout_->Unique, k, d)) {
    const TCompressedLeafEntry::TStretch s =
        TCompressedLeafEntry::Stretch(compression, layout_->Unique, k, d);
    *trail = TrailingZeros(key, s.Begin, s.End);
  }
}

// An entry's stored bytes are one run byte plus a 4-byte pointer for dup-only and trail-only, and
// two run bytes plus the pointer for full. A full-compression 12-byte key with dup 5 and trail 3
// takes 12 - 5 - 3 + 6 = 10 bytes, matching what EncodeImage writes.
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
  // Rebuilt in one pass after a decode or bulk move. After that, single-entry changes keep it
  // current through RefreshSize.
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
  // Compressed leaves overflow by bytes; other pages overflow by entry count.
  if (IsCompressedLeaf()) return CompressedSize() > static_cast<int>(kPageEntryAreaSize);
  return Count() > Capacity();
}

int64_t TPage::TotalKeys() const {
  // A leaf counts its own entries. An interior page sums its subtree counts, which gives 0 when it
  // holds none.
  if (IsLeaf()) return Count();
  int64_t total = 0;
  for (int32_t c : counts_) total += c;
  return total;
}

int64_t TPage::CountBefore(int pos) const {
  int64_t total = 0;
  if (counts_.empty()) return 0;
  // Sums the counts of entries 1 to pos - 1; a pos past the end sums them all.
  for (int i = 1; i < pos && i <= Count(); ++i) total += counts_[i - 1];
  return total;
}

template <typename TCompare>
int TPage::Search(const uint8_t* key, TFindMode mode, bool* equal, TCompare compare) const {
  const int c = Count();
  const uint8_t* const keys = keys_.data();
  const size_t k = KeyLength();
  const auto entry = [&](int pos) { return keys + static_cast<size_t>(pos - 1) * k; };
  *equal = false;
  // FIND_RANGE_START is a lower-bound search.
  if (mode == FIND_RANGE_START) {
    // First entry not less than key.
    int lo = 1;
    int hi = c + 1;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (compare(entry(mid), key) < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    // A leaf returns that entry, which can be Count() + 1 when every key is smaller. An interior
    // page returns the entry before it, at least 1: with keys 10, 20, 30 and key 20, lo is 2 and
    // the result is 1.
    return IsLeaf() ? lo : std::max(1, lo - 1);
  }
  int lo = 1;
  int hi = c;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int r = compare(entry(mid), key);
    if (r < 0) {
      lo = mid + 1;
    } else if (r > 0) {
      hi = mid - 1;
    } else {
      *equal = true;
      return mid;
    }
  }
  // On a miss, hi is the last entry below key: with keys 10, 20, 30 and key 25, it is 2. A key
  // below every entry gives 0.
  return hi < 1 ? 0 : std::min(hi, c);
}

int TPage::FindPosition(const uint8_t* key, TFindMode mode, int64_t* abs_position,
                        bool* found) const {
  bool equal = false;
  int result = 0;
  // Both branches use the same Search. Here the inlined byte comparison gives the same order as
  // layout_->Compare.
  if (layout_->AscendingBytes()) {
    // The usual case, with the comparison inlined into the search.
    const size_t k = KeyLength();
    result = Search(key, mode, &equal,
                    [k](const uint8_t* a, const uint8_t* b) { return CompareKeyBytes(a, b, k); });
  } else {
    result = Search(key, mode, &equal,
                    [this](const uint8_t* a, const uint8_t* b) { return layout_->Compare(a, b); });
  }
  if (found) *found = false;
  if (mode != FIND_RANGE_START) {
    // FIND_AT_LEAST_ONE turns a key below every entry into entry 1 on a non-empty page.
    if (mode == FIND_AT_LEAST_ONE && result == 0 && Count() > 0) result = 1;
    // An equal key on an interior page only matches a separator, so found is reported for leaves
    // alone.
    if (mode == FIND_EXACT && found) *found = equal && IsLeaf();
  }
  if (abs_position) {
    // abs_position is added to, not set, so the caller can accumulate entries before the key down
    // the tree. A leaf adds the entries before result; an interior page adds the subtree counts
    // before it.
    if (IsLeaf()) {
      *abs_position += std::max(0, result - 1);
    } else {
      *abs_position += CountBefore(result);
    }
  }
  return result;
}

bool TPage::DecodeImage(const uint8_t* image, std::string* problem) {
  // Every failure names the page and leaves the entry arrays empty.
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
    // Full-text parameter pages keep their entry area as raw bytes, which EncodeImage writes back
    // unchanged.
    raw_.assign(area, area + kPageEntryAreaSize);
    return true;
  }
  if (h.EntryCount == 0) return true;

  const size_t k = KeyLength();
  if (k == 0) return fail("entries on a page of an index without keys");
  if (!IsCompressedLeaf()) {
    if (h.EntryCount > Capacity()) return fail("entry count beyond the page");
    if (h.CompressedSize != 0) return fail("compressed size on an uncompressed page");
    // Uncompressed entries sit at a fixed stride: key, pointer, and, on counted interior pages,
    // the subtree count.
    const size_t stride = k + kPointerWidth + (IsLeaf() || layout_->NoCount ? 0 : kCountWidth);
    keys_.resize(h.EntryCount * k);
    pointers_.resize(h.EntryCount);
    const bool counted = !IsLeaf() && !layout_->NoCount;
    if (counted) counts_.assign(h.EntryCount, 0);
    for (int i = 0; i < h.EntryCount; ++i) {
      const uint8_t* e = area + static_cast<size_t>(i) * stride;
      std::memcpy(keys_.data() + i * k, e, k);
      pointers_[i] = DecodeI32LE(e + k);
      if (counted) counts_[i] = DecodeI32LE(e + k + kPointerWidth);
    }
    return true;
  }

  // Compressed leaf: rebuild each key from the previous one. Every entry
  // takes at least a run byte and its record number.
  if (h.EntryCount > kPageEntryAreaSize / (kPointerWidth + kRunByteWidth)) {
    return fail("entry count beyond the page");
  }
  const uint8_t compression = layout_->Compression;
  const bool has_dup = TCompressedLeafEntry::HasDup(compression);
  const bool has_trail = TCompressedLeafEntry::HasTrail(compression);
  // Keys start zeroed, which restores the trailing zeros the page leaves out.
  keys_.assign(h.EntryCount * k, 0);
  pointers_.resize(h.EntryCount);
  std::vector<TStoredRunMismatch> stored(h.EntryCount);
  size_t at = 0;
  // Checks that n more bytes fit in the entry area before they are read.
  auto take = [&](size_t n) { return at + n <= kPageEntryAreaSize; };
  for (int i = 0; i < h.EntryCount; ++i) {
    uint8_t* key = keys_.data() + i * k;
    if (!take(TCompressedLeafEntry::RunBytes(compression))) {
      return fail("entries run past the page");
    }
    const uint8_t* runs = area + at;
    at += TCompressedLeafEntry::RunBytes(compression);
    size_t dup = 0;
    size_t trail = 0;
    if (has_dup) {
      dup = runs[TCompressedLeafEntry::kDupOffset];
      // The first entry has nothing to share a prefix with, so its dup byte must be 0.
      if (dup > k || dup > static_cast<size_t>(kMaxCompressionRun) || (i == 0 && dup != 0))
        return fail("bad dup byte");
      // The shared prefix is copied from the previous key, rebuilt just before and k bytes
      // earlier.
      if (dup > 0) std::memcpy(key, key - k, dup);
    }
    if (has_trail) {
      trail = runs[compression == CompressFull ? TCompressedLeafEntry::kFullTrailOffset
                                               : TCompressedLeafEntry::kTrailOffset];
    }
    // Whatever trail the page stores is taken, also where an encoder
    // following the layout would have stored 0.
    const TCompressedLeafEntry::TStretch s =
        TCompressedLeafEntry::Stretch(compression, layout_->Unique, k, dup);
    // The trail must fit within the stretch left after the dup run and any split suffix.
    if (trail > s.End - s.Begin || trail > static_cast<size_t>(kMaxCompressionRun))
      return fail("bad trail byte");
    const size_t middle = s.End - s.Begin - trail;
    const size_t tail = s.SplitSuffix ? kRowIdSuffix : 0;
    if (!take(middle + tail + kPointerWidth)) return fail("entries run past the page");
    // Only the middle bytes are stored. The trail zeros remain from the zero fill, and a split
    // suffix follows the middle.
    std::memcpy(key + s.Begin, area + at, middle);
    at += middle;
    if (tail) {
      std::memcpy(key + s.End, area + at, tail);
      at += tail;
    }
    pointers_[i] = DecodeI32LE(area + at);
    at += kPointerWidth;
    stored[i] = {i + 1, static_cast<int>(dup), static_cast<int>(trail), 0, 0};
  }
  // The entries must consume exactly the recorded compressed size.
  if (at != h.CompressedSize) return fail("compressed size does not match the entries");
  // Runs are measured again from the rebuilt keys. Entries whose stored runs differ from what
  // EncodeImage would write are kept in run_mismatches_, which any change to the page clears.
  for (TStoredRunMismatch& m : stored) {
    EntryRuns(m.Position, &m.Dup, &m.Trail);
    if (m.Dup != m.StoredDup || m.Trail != m.StoredTrail) run_mismatches_.push_back(m);
  }
  return true;
}

bool TPage::EncodeImage(uint8_t* image) const {
  // Zeroing first means a refused page leaves an all-zero image and short entries need no padding.
  std::memset(image, 0, kIndexPageSize);
  // An overflowing tree page is refused with false; free pages and parameter pages skip the check.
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
    // A free page is written as its header alone with entry count 0, which DecodeImage reads back
    // as free.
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
      // Counts are written only on counted interior pages, read through SubtreeCount.
      if (!IsLeaf() && !layout_->NoCount) EncodeI32LE(e + k + kPointerWidth, SubtreeCount(i + 1));
    }
    h.Encode(image);
    return true;
  }

  const uint8_t compression = layout_->Compression;
  size_t at = 0;
  for (int pos = 1; pos <= Count(); ++pos) {
    const uint8_t* key = Key(pos);
    int dup_run = 0;
    int trail_run = 0;
    // Runs are recomputed from the keys, so any stored runs that differed are replaced by the
    // computed ones.
    EntryRuns(pos, &dup_run, &trail_run);
    const size_t dup = static_cast<size_t>(dup_run);
    const size_t trail = static_cast<size_t>(trail_run);
    uint8_t* runs = area + at;
    if (compression == CompressFull) {
      runs[TCompressedLeafEntry::kDupOffset] = static_cast<uint8_t>(dup);
      runs[TCompressedLeafEntry::kFullTrailOffset] = static_cast<uint8_t>(trail);
    } else if (compression == CompressDupByte) {
      runs[TCompressedLeafEntry::kDupOffset] = static_cast<uint8_t>(dup);
    } else {
      runs[TCompressedLeafEntry::kTrailOffset] = static_cast<uint8_t>(trail);
    }
    at += TCompressedLeafEntry::RunBytes(compression);
    const TCompressedLeafEntry::TStretch s =
        TCompressedLeafEntry::Stretch(compression, layout_->Unique, k, dup);
    const size_t middle = s.End - s.Begin - trail;
    // Trailing zeros are not written: the area is already zero, and the decoder restores them.
    std::memcpy(area + at, key + s.Begin, middle);
    at += middle;
    if (s.SplitSuffix) {
      std::memcpy(area + at, key + s.End, kRowIdSuffix);
      at += kRowIdSuffix;
    }
    EncodeI32LE(area + at, pointers_[pos - 1]);
    at += kPointerWidth;
  }
  // DecodeImage checks its byte total against this value.
  h.CompressedSize = static_cast<uint16_t>(at);
  h.Encode(image);
  return true;
}

}  // namespace strata
