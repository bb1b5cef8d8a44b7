// TIndexTree: the counted B+-tree of one index slot of a TIndexFile.
//
// Interior entries hold the first key of their child's subtree, the child's
// page number and the number of keys below it; leaves hold keys and record
// numbers and are chained left to right through their sibling links. The
// absolute position of a key is the sum of the subtree counts left of the
// path plus its position in the leaf.
//
// Invariants kept by Insert and Delete: keys ascend (in the slot's order)
// across each level; every interior key equals the first key of its child's
// subtree; every subtree count equals the keys below it; sibling links of
// each level form one chain; pages without entries are on the slot's free
// chain; an empty tree has RootPage 0. Every walk is bounded: depth by 64,
// sibling and free chains by the file's page count, so a corrupt file raises
// STRATA_INDEXCORRUPT instead of looping.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/files/IndexFile.h"

namespace strata {

// One step of a path from the root (Steps[0]) to a leaf (last step).
struct TIndexPathStep {
  int32_t Page = 0;
  int Position = 0;  // entry taken on this page (1-based)
};

struct TIndexPath {
  std::vector<TIndexPathStep> Steps;
  int64_t AbsolutePosition = 0;  // 0-based ordinal of the leaf entry in index order
};

// A pinned page that is released when the reference goes out of scope.
class TPageRef {
 public:
  TPageRef() = default;
  TPageRef(TIndexFile* file, TPage* page) : file_(file), page_(page) {}
  TPageRef(TPageRef&& other) noexcept : file_(other.file_), page_(other.page_) {
    other.page_ = nullptr;
  }
  TPageRef& operator=(TPageRef&& other) noexcept;
  TPageRef(const TPageRef&) = delete;
  TPageRef& operator=(const TPageRef&) = delete;
  ~TPageRef() { Reset(); }

  void Reset();
  TPage* Get() const { return page_; }
  TPage* operator->() const { return page_; }
  TPage& operator*() const { return *page_; }
  explicit operator bool() const { return page_ != nullptr; }

 private:
  TIndexFile* file_ = nullptr;
  TPage* page_ = nullptr;
};

// One key of the tree as the verifier and tests see it.
struct TIndexEntry {
  std::vector<uint8_t> Key;
  int32_t RecordNumber = 0;
};

class TIndexTree {
 public:
  TIndexTree(TIndexFile& file, int slot) : file_(file), slot_(slot) {}

  // Inserts key with its record number (the caller checked uniqueness).
  void Insert(const uint8_t* key, int32_t record_number);
  // Removes the entry with this key and record number; false when absent.
  bool Delete(const uint8_t* key, int32_t record_number);

  // Descends to the leaf for key with the given positioning rule; fills the
  // path with the leaf position and absolute position. Returns false when the
  // tree is empty or a change check asks the caller to restart (path empty).
  bool Seek(const uint8_t* key, TFindMode mode, TIndexPath& path, bool* found = nullptr);
  // Path to the entry at the 0-based absolute position; false when out of range.
  bool SeekPosition(int64_t position, TIndexPath& path);
  // The leaf entry the path points at.
  TIndexEntry EntryAt(const TIndexPath& path);

  // Walking in index order. First/Last place the path on the first or last
  // key; Next/Prior move it by one key along the leaf chain. Each returns
  // false (path unchanged for Next/Prior) at the end of the index, on an
  // empty tree, or when a change check asks the caller to restart.
  bool First(TIndexPath& path);
  bool Last(TIndexPath& path);
  bool Next(TIndexPath& path);
  bool Prior(TIndexPath& path);

  // Total keys of the tree: the root's total.
  int64_t KeyCount();
  // Every leaf entry in order, following the sibling links (bounded).
  std::vector<TIndexEntry> Entries();

  // Walks the whole tree and its free chain and lists every inconsistency:
  // key order, subtree counts, levels, sibling links, interior first keys,
  // pages that do not fit, pages reached twice, free-chain cycles. Empty when
  // the tree is sound. Never raises for a structural problem it can describe.
  std::vector<std::string> CheckIndex();

 private:
  TPageRef Page(int32_t page_number);
  TPageRef NewPage();
  void CheckDepth(size_t depth) const;
  void PropagateFirstKey(const std::vector<TIndexPathStep>& ancestors, const uint8_t* key);
  void SplitPage(std::vector<TIndexPathStep> ancestors, TPageRef page);
  void RemoveAt(std::vector<TIndexPathStep> ancestors, TPageRef page, int position);
  void UnlinkAndRemove(std::vector<TIndexPathStep> ancestors, TPageRef page);
  [[noreturn]] void Corrupt() const;
  bool Edge(TIndexPath& path, bool last);
  // One entry on (forward) or back: Next and Prior, with the checks of the
  // sibling link when the move leaves the leaf.
  bool Step(TIndexPath& path, bool forward);
  // After a move to a neighbouring leaf: rebuilds the interior steps of the
  // path for the entry it now points at.
  bool Reseek(TIndexPath& path, int64_t absolute_position);

  TIndexFile& file_;
  int slot_;
  size_t depth_ = 0;  // depth of the tree during an insertion
};

// Whether a walk along the leaf chain may cross the sibling link it took from
// page link_from to page `to` (numbered to_number), moving right (forward)
// or left. The link must name another page, and the keys must not run
// backwards across it: the left page's last key may not be above the right
// page's first. keyed is the page whose keys the walk left last: link_from
// itself, or the last page with keys before it when empty leaves were
// skipped; pages without keys are not compared. Links that agree in both
// directions can still close a loop; the key order is what gives it away.
bool LeafLinkSound(int32_t link_from, const TPage& keyed, int32_t to_number, const TPage& to,
                   bool forward);

// Record-level index maintenance for the table layer. The indexes of a record
// are the primary index (when it has fields), every secondary index and the
// "Sys Deleted" index, which holds exactly one entry per record slot, live or
// deleted.

// A new live record: its keys go into every index and it counts as live.
void InsertRecordKeys(TIndexFile& file, const uint8_t* record, size_t record_size,
                      int32_t record_number);
// A live record is deleted: its keys leave every index, its "Sys Deleted" key
// is replaced by the deleted one (status 1) and it no longer counts as live.
// Returns false when one of its keys was missing (the index needs a rebuild).
bool DeleteRecordKeys(TIndexFile& file, const uint8_t* record, size_t record_size,
                      int32_t record_number);
// A deleted slot is taken for a new record: its deleted "Sys Deleted" key goes
// (the image is the deleted slot as stored, status 1).
bool RemoveDeletedSlotKey(TIndexFile& file, const uint8_t* deleted_record, size_t record_size,
                          int32_t record_number);

}  // namespace strata
