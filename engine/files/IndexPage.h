// Index pages: the 13-byte page header layout and TPage, a cached page of one
// index slot with its entries held decompressed.
//
// Page image (4096 bytes): header, then 4083 bytes of entries packed from the
// start, the rest zero. Interior entries are key, child page and (unless
// NoCount) subtree count; leaf entries are key and record number, compressed
// per the slot's compression mode (TCompressedLeafEntry).
//
// TPage invariants: entries are kept decompressed, 1-based positions
// 1..Count(); every key is exactly KeyLength bytes; interior pages keep the
// subtree count of each child (0 when the layout has NoCount); the counts are
// held either for every entry or, while all of them are 0 (leaves, NoCount
// layouts), for none; a page is written back only through EncodeImage, which
// recomputes the compressed form. While the page follows a change log, every
// change of its entries is reported to the log first (see TPageChangeLog).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/files/DirtyList.h"
#include "engine/files/IndexKeyLayout.h"
#include "engine/files/PageChangeLog.h"
#include "engine/files/UseList.h"

namespace strata {

class TIndexFile;

inline constexpr size_t kIndexPageSize = 4096;
inline constexpr size_t kPageEntryAreaSize = 4083;
// Highest dup or trail count a compressed entry records.
inline constexpr int kMaxCompressionRun = 254;

// Page levels.
enum TPageLevel : uint8_t {
  LEVEL_ROOT_INTERIOR = 0,
  LEVEL_INTERIOR = 1,
  LEVEL_LEAF = 2,
  LEVEL_ROOT_LEAF = 3,
  LEVEL_FULLTEXT_PARAM = 4,
};

// The 13-byte header at the start of every index page.
struct TIndexPageHeader {
  static constexpr size_t kLevelOffset = 0;            // 1 byte
  static constexpr size_t kEntryCountOffset = 1;       // 2 bytes, unsigned
  static constexpr size_t kPrevPageOffset = 3;         // 4 bytes, signed
  static constexpr size_t kNextPageOffset = 7;         // 4 bytes, signed (free pages: next free)
  static constexpr size_t kCompressedSizeOffset = 11;  // 2 bytes, unsigned
  static constexpr size_t kSize = 13;

  uint8_t Level = LEVEL_ROOT_INTERIOR;
  uint16_t EntryCount = 0;
  int32_t PrevPage = 0;
  int32_t NextPage = 0;
  uint16_t CompressedSize = 0;

  static TIndexPageHeader Decode(const uint8_t* p);
  void Encode(uint8_t* p) const;
};

static_assert(TIndexPageHeader::kSize + kPageEntryAreaSize == kIndexPageSize);

// One entry of a compressed leaf page (Compression 1..3); entries are packed
// one after the other from the start of the entry area. K is the key length;
// dup counts the leading key bytes equal to the previous entry's key (0 for
// the first entry), trail the zero bytes cut from the end of the stored
// stretch; each is counted to at most 254. A non-unique key ends in the
// 4-byte row-id suffix.
//
//   DUPBYTE (1)    +0 dup              +1 key bytes dup .. K-1
//   TRAILBYTE (2)  +0 trail            +1 key bytes 0 .. E-1-trail, [suffix]
//   FULL (3)       +0 dup  +1 trail    +2 key bytes dup .. E-1-trail, [suffix]
//   each followed by the record number (4 bytes, signed, little-endian).
//
// The stretch [Begin, E) is the part of the key whose trailing zeros are cut.
// E is K - 4 when the row-id suffix is stored whole after it: non-unique
// TRAILBYTE entries, and non-unique FULL entries with K - dup >= 5. Otherwise
// E is K; a non-unique FULL entry whose dup reaches into the suffix
// (K - dup < 5) then stores trail 0 and the bytes dup .. K-1 whole, while a
// unique FULL entry counts its trail over dup .. K-1. Decompression copies
// the prefix from the previous entry and fills the cut bytes with zeros.
// Entry sizes: DUPBYTE K - dup + 5, TRAILBYTE K - trail + 5,
// FULL K - dup - trail + 6.
struct TCompressedLeafEntry {
  static constexpr size_t kDupOffset = 0;        // DUPBYTE and FULL
  static constexpr size_t kTrailOffset = 0;      // TRAILBYTE
  static constexpr size_t kFullTrailOffset = 1;  // FULL
  static constexpr size_t kRunByteWidth = 1;
  static constexpr size_t kRecordNumberSize = 4;

  // The key bytes an entry stores: [Begin, End - trail), then [End, K) when
  // the row-id suffix is split off.
  struct TStretch {
    size_t Begin = 0;
    size_t End = 0;
    bool SplitSuffix = false;
  };

  // Run bytes in front of the key bytes: 1, or 2 for FULL.
  static size_t RunBytes(uint8_t compression);
  static bool HasDup(uint8_t compression);
  static bool HasTrail(uint8_t compression);
  static TStretch Stretch(uint8_t compression, bool unique, size_t key_length, size_t dup);
  // Whether an encoder counts the trail over the stretch; false where the
  // layout fixes it at 0 (a non-unique FULL entry with K - dup < 5).
  static bool CountsTrail(uint8_t compression, bool unique, size_t key_length, size_t dup);
};

// A compressed leaf entry whose stored dup or trail byte differs from the
// runs its key gives (a page written by another encoder; still readable).
struct TStoredRunMismatch {
  int Position = 0;
  int StoredDup = 0;
  int StoredTrail = 0;
  int Dup = 0;
  int Trail = 0;
};

// Positioning rules of FindPosition.
enum TFindMode {
  FIND_LAST_NOT_GREATER,  // last entry <= key, 0 when every entry is greater
  FIND_AT_LEAST_ONE,      // as above, but a key below all entries selects entry 1
  FIND_EXACT,             // as FIND_LAST_NOT_GREATER; found only for an equal leaf entry
  FIND_RANGE_START,       // leaf: first entry >= key (Count()+1 when none);
                          // interior: last entry < key, at least 1
};

class TPage {
 public:
  explicit TPage(const TIndexKeyLayout* layout = nullptr) : layout_(layout) {}
  TPage(const TPage&) = default;
  TPage(TPage&&) = default;
  TPage& operator=(const TPage&) = default;
  TPage& operator=(TPage&&) = default;
  // A page still followed hands its image to the log's owner first.
  ~TPage() { StopFollowing(); }

  // Reports the changes of the entries to log, under id, from now on
  // (nullptr: no longer). Copies of a page never follow a log.
  void Follow(TPageChangeLog* log, int id) {
    follow_.Log = log;
    follow_.Id = id;
  }
  bool Followed() const { return follow_.Log != nullptr; }

  // Resets the page to an empty, clean page of the given layout.
  void Reset(const TIndexKeyLayout* layout, int32_t page_number);

  const TIndexKeyLayout& Layout() const { return *layout_; }
  // Points the page at a moved layout with the same key length.
  void SetLayout(const TIndexKeyLayout* layout) { layout_ = layout; }
  uint16_t KeyLength() const { return layout_->KeyLength; }

  // Capacity of uncompressed leaves and of interior pages for a key length.
  static int LeafCapacity(size_t key_length);
  static int InteriorCapacity(size_t key_length, bool no_count);
  // Capacity by count of this page (compressed leaves are limited by size).
  int Capacity() const;

  bool IsLeaf() const { return Level == LEVEL_LEAF || Level == LEVEL_ROOT_LEAF; }
  bool IsRoot() const { return Level == LEVEL_ROOT_INTERIOR || Level == LEVEL_ROOT_LEAF; }
  bool IsCompressedLeaf() const { return IsLeaf() && layout_->IsCompressed(); }

  int Count() const { return static_cast<int>(pointers_.size()); }
  // Entries the page's arrays have room for: what it holds in memory.
  size_t EntryRoom() const { return pointers_.capacity(); }
  const uint8_t* Key(int pos) const { return keys_.data() + Offset(pos); }
  int32_t Pointer(int pos) const { return pointers_[pos - 1]; }
  int32_t SubtreeCount(int pos) const { return counts_.empty() ? 0 : counts_[pos - 1]; }
  void SetKey(int pos, const uint8_t* key);
  void SetPointer(int pos, int32_t pointer);
  void SetSubtreeCount(int pos, int32_t count);

  // Inserts before position pos (1..Count()+1) / removes the entry at pos.
  void InsertEntry(int pos, const uint8_t* key, int32_t pointer, int32_t count = 0);
  void DeleteEntry(int pos);
  // Moves entries [from, Count()] to the end (or the front) of other.
  void MoveTailTo(int from, TPage& other, bool to_front = false);
  // Moves entries [1, n] to the end of other.
  void MoveHeadTo(int n, TPage& other);
  void Clear();

  // Compressed size of the entries under the layout's compression (for an
  // uncompressed layout: the packed size of the entries).
  int CompressedSize() const;
  // The page holds more than fits into one page image.
  bool Overflows() const;
  // Keys below this page: entry count of a leaf, sum of subtree counts otherwise.
  int64_t TotalKeys() const;
  // Sum of the subtree counts of entries 1..pos-1 (interior pages).
  int64_t CountBefore(int pos) const;

  // Binary search for key; see TFindMode. With abs_position, adds the number
  // of keys before the result (interior: subtree counts of the entries before
  // it; leaf: result - 1). found reports an equal entry (FIND_EXACT, leaves).
  int FindPosition(const uint8_t* key, TFindMode mode = FIND_LAST_NOT_GREATER,
                   int64_t* abs_position = nullptr, bool* found = nullptr) const;

  // Takes a page image; false when the image is inconsistent (entry count
  // beyond the page, bad dup/trail bytes, compressed size mismatch, bad level).
  bool DecodeImage(const uint8_t* image, std::string* problem = nullptr);
  // Entries of the compressed leaf last decoded whose stored runs differ from
  // the runs their keys give; empty once the entries change, because the
  // page is then written back with the runs recomputed.
  const std::vector<TStoredRunMismatch>& StoredRunMismatches() const { return run_mismatches_; }
  // Builds the 4096-byte page image (header and compressed entries); false
  // (and a zeroed image) when the entries do not fit into one page.
  bool EncodeImage(uint8_t* image) const;

  // Level 4 pages keep their entry area raw.
  std::vector<uint8_t>& RawEntries() {
    StopFollowing();
    return raw_;
  }

  // Cache bookkeeping, used by TIndexFile. Dirty means the image differs
  // from the file; while the page is cached, DirtyLink keeps it on its file's
  // dirty list exactly as long as it is dirty, and UseLink on its slot's use list.
  bool Dirty() const { return dirty_; }
  void MarkDirty() { SetDirty(true); }
  void MarkClean() { SetDirty(false); }
  TDirtyLink<TPage> DirtyLink;
  TUseLink<TPage> UseLink;
  TIndexFile* File = nullptr;
  uint16_t PinCount = 0;
  int32_t PageNumber = 0;
  uint8_t Level = LEVEL_ROOT_INTERIOR;
  int32_t PrevPage = 0;
  int32_t NextPage = 0;
  bool Free = false;
  int Slot = 0;

 private:
  void SetDirty(bool dirty) {
    dirty_ = dirty;
    DirtyLink.Follow(this, dirty);
  }

  // The log a page follows; a copy of the page starts without one, and
  // assigning a page leaves the target's own.
  struct TFollowLink {
    TPageChangeLog* Log = nullptr;
    int Id = 0;
    TFollowLink() = default;
    TFollowLink(const TFollowLink&) {}
    TFollowLink& operator=(const TFollowLink&) { return *this; }
  };
  // Before a change the log cannot record: the log's owner takes the image
  // and the page stops following (and follows on when taking it fails: the
  // change is then not made).
  void StopFollowing() {
    TPageChangeLog* log = follow_.Log;
    if (log == nullptr) return;
    log->Owner().TakeImage(follow_.Id, *this);
    follow_.Log = nullptr;
  }

  TFollowLink follow_;
  bool dirty_ = false;
  size_t Offset(int pos) const { return static_cast<size_t>(pos - 1) * layout_->KeyLength; }
  // dup and trail of entry pos under the layout's compression.
  void EntryRuns(int pos, int* dup, int* trail) const;
  int EntrySize(int pos) const;
  // The binary search of FindPosition under compare(entry key, key); equal
  // reports an equal entry (not for FIND_RANGE_START).
  template <typename TCompare>
  int Search(const uint8_t* key, TFindMode mode, bool* equal, TCompare compare) const;
  // Room for count entries in the entry arrays (see kEntryGrowthDivisor).
  void ReserveEntries(size_t count);
  // After entries moved to another page (a split or a merge): gives back the
  // room of the entry arrays the page no longer needs, so that a half-full
  // page does not keep a full page's arrays while it stays cached.
  void ReleaseSpareRoom();
  // Gives every entry its own subtree count (0 until set).
  void HoldCounts();
  // Keeps the cached size of entry pos current after a change around it.
  void RefreshSize(int pos) const;

  const TIndexKeyLayout* layout_ = nullptr;
  std::vector<uint8_t> keys_;
  std::vector<int32_t> pointers_;
  std::vector<int32_t> counts_;
  std::vector<uint8_t> raw_;
  std::vector<TStoredRunMismatch> run_mismatches_;
  // Stored size of each entry and their sum, kept while valid.
  mutable std::vector<int> sizes_;
  mutable int total_size_ = 0;
  mutable bool sizes_valid_ = false;
};

}  // namespace strata
