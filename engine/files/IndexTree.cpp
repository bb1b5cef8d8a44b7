/*
 * B+-tree operations on the pages of one index slot of a TIndexFile: insertion with splits,
 * deletion with merging or redistribution, seeking by key or by position, stepping along leaf
 * sibling links, verification, and helpers that keep every slot and the "Sys Deleted" index in
 * step with a record. Pages are borrowed through TPageRef, which hands its page back to the file
 * on Reset. A descent records one TIndexPathStep (page number, position) per page, and splits and
 * removals walk that path back up, so it must match the tree. Interior entries carry their child's
 * first key and, unless NoCount, its key count. Any inconsistency found raises STRATA_INDEXCORRUPT
 * through Corrupt.
 */
#include "engine/files/IndexTree.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <set>

#include "engine/base/EngineError.h"
#include "engine/files/RecordImage.h"

namespace strata {

namespace {

// Room for the path of a tree of this depth (a hundred million keys of
// short length) in one allocation.
constexpr size_t kUsualTreeDepth = 6;

// Narrows a key total to a stored subtree count, clamped to 0..INT32_MAX; for example, -1 becomes
// 0 and 3000000000 becomes 2147483647.
int32_t CountOf(int64_t total) {
  return static_cast<int32_t>(std::clamp<int64_t>(total, 0, INT32_MAX));
}

}  // namespace

// A sibling link is sound when it does not point back at its own page and, when both pages hold
// entries, the left page's last key (keyed when walking forward, to otherwise) is not above the
// right page's first key; an empty page always passes the key test.
bool LeafLinkSound(int32_t link_from, const TPage& keyed, int32_t to_number, const TPage& to,
                   bool forward) {
  if (to_number == link_from) return false;
  if (keyed.Count() == 0 || to.Count() == 0) return true;
  const TPage& left = forward ? keyed : to;
  const TPage& right = forward ? to : keyed;
  return keyed.Layout().Compare(left.Key(left.Count()), right.Key(1)) <= 0;
}

// Releases this reference's page first, then takes the other's and empties it, so each page is
// released exactly once; self-assignment is skipped because it would release the page being kept.
TPageRef& TPageRef::operator=(TPageRef&& other) noexcept {
  if (this != &other) {
    Reset();
    file_ = other.file_;
    page_ = other.page_;
    other.page_ = nullptr;
  }
  return *this;
}

void TPageRef::Reset() {
  if (page_) file_->ReleasePage(page_);
  page_ = nullptr;
}

void TIndexTree::Corrupt() const {
  file_.Raise(STRATA_INDEXCORRUPT, file_.Descriptor(slot_).Name);
}

void TIndexTree::CheckDepth(size_t depth) const {
  if (depth > static_cast<size_t>(kMaxTreeDepth)) Corrupt();
}

// Valid links are 1..NextPageNumber-1. A free page or a level-4 page is released before raising,
// so its pin is not left behind; a null result from GetPage passes through as an empty reference.
TPageRef TIndexTree::Page(int32_t page_number) {
  // A link taken from a page must name an existing page; the next page
  // number itself would append a new page instead of reading one.
  if (page_number < 1 || page_number >= file_.NextPageNumber(slot_)) Corrupt();
  TPage* page = file_.GetPage(slot_, page_number);
  if (page && (page->Free || page->Level == LEVEL_FULLTEXT_PARAM)) {
    file_.ReleasePage(page);
    Corrupt();
  }
  return TPageRef(&file_, page);
}

TPageRef TIndexTree::NewPage() {
  return TPageRef(&file_, file_.AllocatePage(slot_));
}

// Walks the path upward from the nearest parent, writing key into each entry. It stops after the
// first ancestor whose position is not 1, because above that point the first key no longer
// changes. For example, with steps (R,2),(A,1) it sets A's entry 1, then R's entry 2, and stops.
void TIndexTree::PropagateFirstKey(const std::vector<TIndexPathStep>& ancestors,
                                   const uint8_t* key) {
  const std::vector<uint8_t> copy(key, key + file_.Layout(slot_).KeyLength);
  for (size_t i = ancestors.size(); i-- > 0;) {
    TPageRef a = Page(ancestors[i].Page);
    a->SetKey(ancestors[i].Position, copy.data());
    a->MarkDirty();
    if (ancestors[i].Position != 1) break;
  }
}

// ---------------------------------------------------------------------------
// Insertion.

void TIndexTree::Insert(const uint8_t* key, int32_t record_number) {
  // Nothing is inserted for an empty tree except a new root leaf, which holds the one entry and
  // becomes the slot's root.
  TIndexFile::TNoChangeCheck no_check(file_);
  const TIndexKeyLayout& layout = file_.Layout(slot_);
  const int32_t root = file_.RootPage(slot_);
  if (root == 0) {
    TPageRef page = NewPage();
    page->Level = LEVEL_ROOT_LEAF;
    page->InsertEntry(1, key, record_number);
    page->MarkDirty();
    file_.SetRootPage(slot_, page->PageNumber);
    return;
  }
  std::vector<TIndexPathStep> path;
  path.reserve(kUsualTreeDepth);
  TPageRef page = Page(root);
  if (!page->IsRoot()) Corrupt();
  while (!page->IsLeaf()) {
    CheckDepth(path.size() + 1);
    if (page->Count() == 0) Corrupt();
    // FindPosition gives 0 for a key below every entry; max(1, …) then sends the key into the
    // first child, and PropagateFirstKey later lowers that child's key.
    const int pos = std::max(1, page->FindPosition(key));
    // The count is raised on the way down, before the leaf is even reached; a later split
    // recomputes the exact counts from TotalKeys.
    if (!layout.NoCount) {
      page->SetSubtreeCount(pos, CountOf(static_cast<int64_t>(page->SubtreeCount(pos)) + 1));
    }
    page->MarkDirty();
    path.push_back({page->PageNumber, pos});
    const int32_t child = page->Pointer(pos);
    page = Page(child);
    // A child that calls itself a root means the links form a cycle or point across trees.
    if (page->IsRoot()) Corrupt();
  }
  // depth_ is the leaf depth, which SplitPage uses to refuse a root split beyond kMaxTreeDepth.
  depth_ = path.size() + 1;
  // Inserts after the last entry not above the key, so equal keys go after the ones already there;
  // for leaf keys 10,20,20,30 and key 20, FindPosition gives 3, so the entry goes in at 4.
  const int pos = page->FindPosition(key) + 1;
  page->InsertEntry(pos, key, record_number);
  page->MarkDirty();
  if (pos == 1) PropagateFirstKey(path, page->Key(1));
  if (page->Overflows()) SplitPage(std::move(path), std::move(page));
}

// Splits an overflowing page into itself and a new right sibling, then adds the right page's entry
// to the parent, or to a new root. The parent may overflow in turn, so this recurses upward along
// ancestors.
void TIndexTree::SplitPage(std::vector<TIndexPathStep> ancestors, TPageRef page) {
  const bool no_count = file_.Layout(slot_).NoCount;
  const bool was_root = page->IsRoot();
  if (was_root && !ancestors.empty()) Corrupt();
  // A root split adds a level, so a tree already kMaxTreeDepth deep reports STRATA_TABLEFULL.
  if (was_root && depth_ + 1 > static_cast<size_t>(kMaxTreeDepth)) {
    file_.Raise(STRATA_TABLEFULL, file_.Descriptor(slot_).Name);
  }
  TPageRef right = NewPage();
  // The left page keeps the larger half: with 9 entries it keeps 5, and entries 6..9 go to the
  // right page.
  const int keep = (page->Count() + 1) / 2;
  page->MoveTailTo(keep + 1, *right);
  // Both halves stop being a root; a split root becomes an ordinary leaf or interior page under
  // the new root.
  const uint8_t level = page->IsLeaf() ? LEVEL_LEAF : LEVEL_INTERIOR;
  page->Level = level;
  right->Level = level;
  right->PrevPage = page->PageNumber;
  right->NextPage = page->NextPage;
  if (page->NextPage != 0) {
    TPageRef after = Page(page->NextPage);
    if (after->PrevPage != page->PageNumber) Corrupt();
    after->PrevPage = right->PageNumber;
    after->MarkDirty();
  }
  page->NextPage = right->PageNumber;
  // Compressed leaves are limited by size, not count: the left page pushes its last entries onto
  // the front of the right page until it fits, then the right page hands its first entries back.
  // Each loop leaves at least one entry, so a single entry that is too large ends in Corrupt.
  if (page->IsCompressedLeaf()) {
    while (page->Overflows() && page->Count() > 1) page->MoveTailTo(page->Count(), *right, true);
    while (right->Overflows() && right->Count() > 1) right->MoveHeadTo(1, *page);
    if (page->Overflows() || right->Overflows()) Corrupt();
  }
  page->MarkDirty();
  right->MarkDirty();

  // The new root gets two entries, each holding a half's first key and its total key count.
  if (was_root) {
    TPageRef root = NewPage();
    root->Level = LEVEL_ROOT_INTERIOR;
    root->InsertEntry(1, page->Key(1), page->PageNumber, no_count ? 0 : CountOf(page->TotalKeys()));
    root->InsertEntry(2, right->Key(1), right->PageNumber,
                      no_count ? 0 : CountOf(right->TotalKeys()));
    root->MarkDirty();
    file_.SetRootPage(slot_, root->PageNumber);
    ++depth_;
    return;
  }
  if (ancestors.empty()) Corrupt();
  const TIndexPathStep up = ancestors.back();
  ancestors.pop_back();
  TPageRef parent = Page(up.Page);
  // The recorded step must still name this page in the parent, or the path no longer matches the
  // tree.
  if (up.Position < 1 || up.Position > parent->Count() ||
      parent->Pointer(up.Position) != page->PageNumber) {
    Corrupt();
  }
  // The parent's count for this page already included the new key; it is now recomputed for the
  // left half, and the right half gets its own count.
  if (!no_count) parent->SetSubtreeCount(up.Position, CountOf(page->TotalKeys()));
  parent->InsertEntry(up.Position + 1, right->Key(1), right->PageNumber,
                      no_count ? 0 : CountOf(right->TotalKeys()));
  parent->MarkDirty();
  // Both halves are released before the parent may split, so the pages are not held while the
  // recursion runs.
  page.Reset();
  right.Reset();
  if (parent->Overflows()) SplitPage(std::move(ancestors), std::move(parent));
}

// ---------------------------------------------------------------------------
// Deletion.

bool TIndexTree::Delete(const uint8_t* key, int32_t record_number) {
  TIndexFile::TNoChangeCheck no_check(file_);
  const TIndexKeyLayout& layout = file_.Layout(slot_);
  const int32_t root = file_.RootPage(slot_);
  if (root == 0) return false;
  std::vector<TIndexPathStep> path;
  path.reserve(kUsualTreeDepth);
  TPageRef page = Page(root);
  if (!page->IsRoot()) Corrupt();
  while (!page->IsLeaf()) {
    CheckDepth(path.size() + 1);
    if (page->Count() == 0) Corrupt();
    const int pos = std::max(1, page->FindPosition(key));
    // Unlike Insert, the descent changes no counts; they are lowered only once the entry is found,
    // so a miss leaves the tree untouched.
    path.push_back({page->PageNumber, pos});
    const int32_t child = page->Pointer(pos);
    page = Page(child);
    if (page->IsRoot()) Corrupt();
  }
  bool found = false;
  // FIND_EXACT yields the last entry not above the key, so pos is the rightmost equal key on this
  // leaf.
  const int pos = page->FindPosition(key, FIND_EXACT, nullptr, &found);
  if (!found) return false;
  // Equal keys can only meet in a unique index written elsewhere; take the
  // one that belongs to the record.
  int at = pos;
  // Looks for the entry with this record number among equal keys on this leaf only: first leftward
  // from pos, then rightward from pos+1. For example, keys 5,5,5 with records 7,8,9 and record 8
  // give pos 3, then at 2.
  auto equal_at = [&](int p) {
    return p >= 1 && p <= page->Count() && layout.Compare(page->Key(p), key) == 0;
  };
  while (equal_at(at) && page->Pointer(at) != record_number) --at;
  if (!equal_at(at)) {
    at = pos + 1;
    while (equal_at(at) && page->Pointer(at) != record_number) ++at;
    if (!equal_at(at)) return false;
  }
  // Each ancestor's count for the child on the path drops by one, clamped at 0.
  if (!layout.NoCount) {
    for (const TIndexPathStep& step : path) {
      TPageRef a = Page(step.Page);
      a->SetSubtreeCount(step.Position,
                         CountOf(static_cast<int64_t>(a->SubtreeCount(step.Position)) - 1));
      a->MarkDirty();
    }
  }
  RemoveAt(std::move(path), std::move(page), at);
  return true;
}

// Removes an emptied non-root page. Its neighbours' links are joined around it, the page is freed,
// and its entry is removed from the parent through RemoveAt, which may cascade further up.
void TIndexTree::UnlinkAndRemove(std::vector<TIndexPathStep> ancestors, TPageRef page) {
  const int32_t number = page->PageNumber;
  if (page->PrevPage != 0) {
    TPageRef before = Page(page->PrevPage);
    if (before->NextPage != number) Corrupt();
    before->NextPage = page->NextPage;
    before->MarkDirty();
  }
  if (page->NextPage != 0) {
    TPageRef after = Page(page->NextPage);
    if (after->PrevPage != number) Corrupt();
    after->PrevPage = page->PrevPage;
    after->MarkDirty();
  }
  file_.FreePage(slot_, page.Get());
  page.Reset();
  if (ancestors.empty()) Corrupt();
  const TIndexPathStep up = ancestors.back();
  ancestors.pop_back();
  TPageRef parent = Page(up.Page);
  if (up.Position < 1 || up.Position > parent->Count() || parent->Pointer(up.Position) != number) {
    Corrupt();
  }
  RemoveAt(std::move(ancestors), std::move(parent), up.Position);
}

// Deletes one entry and restores the tree's rules from this page upward: it propagates a new first
// key, collapses the root, removes empty pages, and merges or redistributes an uncompressed page
// that has fallen below half its capacity.
void TIndexTree::RemoveAt(std::vector<TIndexPathStep> ancestors, TPageRef page, int position) {
  const bool no_count = file_.Layout(slot_).NoCount;
  if (position < 1 || position > page->Count()) Corrupt();
  page->DeleteEntry(position);
  page->MarkDirty();
  if (page->Count() > 0 && position == 1) PropagateFirstKey(ancestors, page->Key(1));

  // An empty root empties the tree (root 0). An interior root with a single child hands the root
  // role to that child, which loses its sibling links; this is how the tree loses a level.
  if (page->IsRoot()) {
    if (page->Count() == 0) {
      file_.FreePage(slot_, page.Get());
      file_.SetRootPage(slot_, 0);
    } else if (!page->IsLeaf() && page->Count() == 1) {
      // The only child becomes the root.
      const int32_t child_number = page->Pointer(1);
      file_.FreePage(slot_, page.Get());
      page.Reset();
      TPageRef child = Page(child_number);
      if (child->IsRoot()) Corrupt();
      child->Level = child->IsLeaf() ? LEVEL_ROOT_LEAF : LEVEL_ROOT_INTERIOR;
      child->PrevPage = 0;
      child->NextPage = 0;
      child->MarkDirty();
      file_.SetRootPage(slot_, child_number);
    }
    return;
  }
  if (ancestors.empty()) Corrupt();
  if (page->Count() == 0) {
    UnlinkAndRemove(std::move(ancestors), std::move(page));
    return;
  }
  // Compressed leaves are rebalanced only when they become empty.
  if (page->IsCompressedLeaf()) return;
  // The page is rebalanced only below half its capacity; with capacity 100, a page of 50 stays as
  // it is and one of 49 is rebalanced.
  const int capacity = page->Capacity();
  if (page->Count() >= capacity / 2) return;

  const TIndexPathStep up = ancestors.back();
  TPageRef parent = Page(up.Page);
  if (up.Position < 1 || up.Position > parent->Count() ||
      parent->Pointer(up.Position) != page->PageNumber) {
    Corrupt();
  }
  // A lone child has no sibling under the same parent; the parent's own
  // rebalancing will bring it together with its neighbours' children.
  if (parent->Count() < 2) return;
  // The left sibling is preferred; a first child uses its right sibling instead.
  const bool use_left = up.Position > 1;
  const int sibling_pos = use_left ? up.Position - 1 : up.Position + 1;
  TPageRef sibling = Page(parent->Pointer(sibling_pos));
  const bool linked =
      use_left ? (page->PrevPage == sibling->PageNumber && sibling->NextPage == page->PageNumber)
               : (page->NextPage == sibling->PageNumber && sibling->PrevPage == page->PageNumber);
  if (!linked || sibling->IsLeaf() != page->IsLeaf()) Corrupt();

  // Merges when both pages fit into one: with capacity 100, 49+50 merges, while 49+51 is
  // redistributed.
  if (page->Count() + sibling->Count() < capacity) {
    // Merge: every entry goes to the sibling and this page is freed.
    if (use_left) {
      // In a left merge all entries are appended to the left sibling, which takes over this page's
      // right link.
      page->MoveTailTo(1, *sibling);
      sibling->NextPage = page->NextPage;
      if (page->NextPage != 0) {
        TPageRef after = Page(page->NextPage);
        if (after->PrevPage != page->PageNumber) Corrupt();
        after->PrevPage = sibling->PageNumber;
        after->MarkDirty();
      }
    } else {
      // In a right merge the entries go in front of the right sibling, which takes over this
      // page's left link.
      page->MoveTailTo(1, *sibling, true);
      sibling->PrevPage = page->PrevPage;
      if (page->PrevPage != 0) {
        TPageRef before = Page(page->PrevPage);
        if (before->NextPage != page->PageNumber) Corrupt();
        before->NextPage = sibling->PageNumber;
        before->MarkDirty();
      }
      // The sibling now starts with this page's first key: its parent entry
      // must say so, or later searches would descend into the wrong child.
      parent->SetKey(sibling_pos, sibling->Key(1));
    }
    if (!no_count) parent->SetSubtreeCount(sibling_pos, CountOf(sibling->TotalKeys()));
    sibling->MarkDirty();
    parent->MarkDirty();
    file_.FreePage(slot_, page.Get());
    page.Reset();
    sibling.Reset();
    ancestors.pop_back();
    // Removes this page's entry from the parent, which may in turn underflow and be rebalanced.
    RemoveAt(std::move(ancestors), std::move(parent), up.Position);
    return;
  }

  // Redistribute the entries of both pages.
  TPage& left = use_left ? *sibling : *page;
  TPage& right = use_left ? *page : *sibling;
  const int total = left.Count() + right.Count();
  // The left page keeps (total+1)/2 when this page is the right one, and total/2 otherwise; with
  // 71 entries that is 36 and 35, or 35 and 36.
  const int left_keep = use_left ? (total + 1) / 2 : total / 2;
  if (left.Count() > left_keep) {
    left.MoveTailTo(left_keep + 1, right, true);
  } else if (left.Count() < left_keep) {
    right.MoveHeadTo(left_keep - left.Count(), left);
  }
  const int left_pos = use_left ? sibling_pos : up.Position;
  if (!no_count) {
    parent->SetSubtreeCount(left_pos, CountOf(left.TotalKeys()));
    parent->SetSubtreeCount(left_pos + 1, CountOf(right.TotalKeys()));
  }
  // Only the right page's first key changes. Its parent position is at least 2, so no ancestor
  // above the parent needs the key.
  parent->SetKey(left_pos + 1, right.Key(1));
  left.MarkDirty();
  right.MarkDirty();
  parent->MarkDirty();
}

// ---------------------------------------------------------------------------
// Search and walking.

bool TIndexTree::Seek(const uint8_t* key, TFindMode mode, TIndexPath& path, bool* found) {
  path.Steps.clear();
  path.AbsolutePosition = 0;
  if (found) *found = false;
  const int32_t root = file_.RootPage(slot_);
  if (root == 0) return false;
  TPageRef page = Page(root);
  if (!page) return false;
  if (!page->IsRoot()) Corrupt();
  int64_t abs = 0;
  while (!page->IsLeaf()) {
    CheckDepth(path.Steps.size() + 1);
    if (page->Count() == 0) Corrupt();
    // Only leaves can report an equal entry, so interior pages are searched with
    // FIND_LAST_NOT_GREATER.
    const TFindMode interior_mode = mode == FIND_EXACT ? FIND_LAST_NOT_GREATER : mode;
    const int pos = std::max(1, page->FindPosition(key, interior_mode, &abs));
    path.Steps.push_back({page->PageNumber, pos});
    const int32_t child = page->Pointer(pos);
    page = Page(child);
    if (!page) {
      path.Steps.clear();
      return false;
    }
    if (page->IsRoot()) Corrupt();
  }
  CheckDepth(path.Steps.size() + 1);
  // The root is never an empty page (an empty tree has root 0), so an empty leaf reached here is
  // corrupt.
  if (page->Count() == 0) Corrupt();
  const int pos = page->FindPosition(key, mode, &abs, found);
  path.Steps.push_back({page->PageNumber, pos});
  path.AbsolutePosition = abs;
  return true;
}

// Zero-based position. Each interior page skips the children whose counts lie wholly before the
// remaining position; with counts 10,20 and position 15, the first child is skipped, remaining
// becomes 5, and the descent enters child 2. Under NoCount every count reads 0, so every child is
// skipped and the seek fails.
bool TIndexTree::SeekPosition(int64_t position, TIndexPath& path) {
  path.Steps.clear();
  path.AbsolutePosition = position;
  const int32_t root = file_.RootPage(slot_);
  if (root == 0 || position < 0) return false;
  TPageRef page = Page(root);
  if (!page) return false;
  int64_t remaining = position;
  while (!page->IsLeaf()) {
    CheckDepth(path.Steps.size() + 1);
    int pos = 1;
    while (pos <= page->Count() && remaining >= page->SubtreeCount(pos)) {
      remaining -= page->SubtreeCount(pos);
      ++pos;
    }
    if (pos > page->Count()) {
      path.Steps.clear();
      return false;
    }
    path.Steps.push_back({page->PageNumber, pos});
    page = Page(page->Pointer(pos));
    if (!page) {
      path.Steps.clear();
      return false;
    }
  }
  if (remaining >= page->Count()) {
    path.Steps.clear();
    return false;
  }
  path.Steps.push_back({page->PageNumber, static_cast<int>(remaining) + 1});
  return true;
}

// Returns an entry with an empty key when the path does not end on a valid leaf position; Reseek
// treats an empty key as failure.
TIndexEntry TIndexTree::EntryAt(const TIndexPath& path) {
  TIndexEntry entry;
  if (path.Steps.empty()) return entry;
  TPageRef page = Page(path.Steps.back().Page);
  if (!page) return entry;
  const int pos = path.Steps.back().Position;
  if (!page->IsLeaf() || pos < 1 || pos > page->Count()) return entry;
  entry.Key.assign(page->Key(pos), page->Key(pos) + page->KeyLength());
  entry.RecordNumber = page->Pointer(pos);
  return entry;
}

bool TIndexTree::Edge(TIndexPath& path, bool last) {
  path.Steps.clear();
  path.AbsolutePosition = 0;
  const int32_t root = file_.RootPage(slot_);
  if (root == 0) return false;
  TPageRef page = Page(root);
  if (!page) return false;
  // The root's total is read first, so the last entry's absolute position is total-1.
  const int64_t total = page->TotalKeys();
  while (!page->IsLeaf()) {
    CheckDepth(path.Steps.size() + 1);
    if (page->Count() == 0) Corrupt();
    const int pos = last ? page->Count() : 1;
    path.Steps.push_back({page->PageNumber, pos});
    page = Page(page->Pointer(pos));
    if (!page) {
      path.Steps.clear();
      return false;
    }
    if (page->IsRoot()) Corrupt();
  }
  if (page->Count() == 0) Corrupt();
  path.Steps.push_back({page->PageNumber, last ? page->Count() : 1});
  path.AbsolutePosition = last ? total - 1 : 0;
  return true;
}

bool TIndexTree::First(TIndexPath& path) {
  return Edge(path, false);
}

bool TIndexTree::Last(TIndexPath& path) {
  return Edge(path, true);
}

// Rebuilds the interior steps by seeking the entry's key again, then puts back the path's own leaf
// step and the given absolute position.
bool TIndexTree::Reseek(TIndexPath& path, int64_t absolute_position) {
  const TIndexEntry entry = EntryAt(path);
  if (entry.Key.empty()) return false;
  TIndexPath fresh;
  bool found = false;
  if (!Seek(entry.Key.data(), FIND_EXACT, fresh, &found) || !found) return false;
  // Equal keys of a unique index written elsewhere: stay on the leaf entry
  // the move reached.
  fresh.Steps.back() = path.Steps.back();
  fresh.AbsolutePosition = absolute_position;
  path = fresh;
  return true;
}

bool TIndexTree::Next(TIndexPath& path) {
  return Step(path, true);
}

bool TIndexTree::Prior(TIndexPath& path) {
  return Step(path, false);
}

bool TIndexTree::Step(TIndexPath& path, bool forward) {
  if (path.Steps.empty()) return false;
  TIndexPathStep leaf_step = path.Steps.back();
  TPageRef leaf = Page(leaf_step.Page);
  if (!leaf) return false;
  if (!leaf->IsLeaf()) Corrupt();
  const int delta = forward ? 1 : -1;
  // Inside the leaf, only the position moves, by one entry.
  if (forward ? leaf_step.Position < leaf->Count() : leaf_step.Position > 1) {
    path.Steps.back().Position += delta;
    path.AbsolutePosition += delta;
    return true;
  }
  // Off the end of this leaf: cross to its sibling, which must be a
  // non-empty leaf linking back to this one.
  const int32_t sibling = forward ? leaf->NextPage : leaf->PrevPage;
  if (sibling == 0) return false;
  if (sibling == leaf_step.Page) Corrupt();
  TPageRef other = Page(sibling);
  if (!other) return false;
  if (!other->IsLeaf() || other->Count() == 0 ||
      (forward ? other->PrevPage : other->NextPage) != leaf_step.Page) {
    Corrupt();
  }
  if (!LeafLinkSound(leaf_step.Page, *leaf, sibling, *other, forward)) Corrupt();
  TIndexPath moved = path;
  moved.Steps.back() = {sibling, forward ? 1 : other->Count()};
  // The old interior steps do not lead to the sibling, so Reseek rebuilds them; if that fails,
  // path is left unchanged.
  if (!Reseek(moved, path.AbsolutePosition + delta)) return false;
  path = moved;
  return true;
}

// The root's TotalKeys: its entry count for a root leaf, otherwise the sum of its subtree counts,
// so the result is only as current as those counts.
int64_t TIndexTree::KeyCount() {
  const int32_t root = file_.RootPage(slot_);
  if (root == 0) return 0;
  TIndexFile::TNoChangeCheck no_check(file_);
  TPageRef page = Page(root);
  return page->TotalKeys();
}

// Descends through first children to the leftmost leaf, then follows NextPage links to collect
// every entry in key order.
std::vector<TIndexEntry> TIndexTree::Entries() {
  std::vector<TIndexEntry> out;
  const int32_t root = file_.RootPage(slot_);
  if (root == 0) return out;
  TIndexFile::TNoChangeCheck no_check(file_);
  int32_t number = root;
  for (size_t depth = 1;; ++depth) {
    CheckDepth(depth);
    TPageRef page = Page(number);
    if (page->IsLeaf()) break;
    if (page->Count() == 0) Corrupt();
    number = page->Pointer(1);
  }
  const int64_t limit = file_.NextPageNumber(slot_);
  for (int64_t steps = 0; number != 0; ++steps) {
    // More leaf steps than there are pages in the slot can only come from a sibling cycle.
    if (steps >= limit) Corrupt();  // a sibling cycle
    TPageRef page = Page(number);
    if (!page->IsLeaf()) Corrupt();
    for (int pos = 1; pos <= page->Count(); ++pos) {
      out.push_back({std::vector<uint8_t>(page->Key(pos), page->Key(pos) + page->KeyLength()),
                     page->Pointer(pos)});
    }
    number = page->NextPage;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Verification.

std::vector<std::string> TIndexTree::CheckIndex() {
  TIndexFile::TNoChangeCheck no_check(file_);
  const TIndexKeyLayout& layout = file_.Layout(slot_);
  const size_t k = layout.KeyLength;
  const int32_t next = file_.NextPageNumber(slot_);
  std::vector<std::string> problems;
  std::set<int32_t> seen;
  // Per depth: the last page visited and the next link it announced.
  std::vector<int32_t> last_page;
  std::vector<int32_t> last_next;
  std::vector<uint8_t> last_leaf_key;
  int leaf_depth = -1;

  auto problem = [&](int32_t page, const std::string& text) {
    problems.push_back("page " + std::to_string(page) + ": " + text);
  };

  struct TChild {
    std::vector<uint8_t> Key;
    int32_t Page;
    int32_t Count;
  };

  std::function<int64_t(int32_t, size_t, const uint8_t*)> walk;
  walk = [&](int32_t number, size_t depth, const uint8_t* expected_first) -> int64_t {
    // Each refused page counts 0 keys, so the parent also reports a count mismatch for it.
    if (number < 1 || number >= next) {
      problem(number, "page number out of range");
      return 0;
    }
    if (depth > static_cast<size_t>(kMaxTreeDepth)) {
      problem(number, "tree deeper than 64 levels");
      return 0;
    }
    // seen catches a page shared by two parents or a cycle; it is also checked against the free
    // chain below.
    if (!seen.insert(number).second) {
      problem(number, "page reached twice");
      return 0;
    }
    TPage* raw = nullptr;
    // A page that cannot be read is reported, and the walk goes on with the other pages.
    try {
      raw = file_.GetPage(slot_, number);
    } catch (const EStrataEngineError&) {
      problem(number, "page cannot be read or decoded");
      return 0;
    }
    TPageRef page(&file_, raw);
    if (!page) return 0;
    if (page->Free) {
      problem(number, "free page inside the tree");
      return 0;
    }
    const bool root = depth == 1;
    if (root != page->IsRoot()) problem(number, "wrong level for its place in the tree");
    if (page->Level > LEVEL_ROOT_LEAF) {
      problem(number, "level is not a tree level");
      return 0;
    }
    if (page->Overflows()) problem(number, "entries do not fit into the page");
    // Each depth starts with last page 0, so the first page of every level must have PrevPage 0.
    if (last_page.size() < depth) {
      last_page.resize(depth, 0);
      last_next.resize(depth, 0);
    }
    if (page->PrevPage != last_page[depth - 1]) problem(number, "left sibling link is wrong");
    if (last_page[depth - 1] != 0 && last_next[depth - 1] != number) {
      problem(last_page[depth - 1], "right sibling link is wrong");
    }
    last_page[depth - 1] = number;
    last_next[depth - 1] = page->NextPage;
    // expected_first is the parent's key for this child; the root is walked without one.
    if (expected_first && std::memcmp(page->Key(1), expected_first, k) != 0) {
      problem(number, "parent key is not the first key of the page");
    }
    for (int pos = 2; pos <= page->Count(); ++pos) {
      const int r = layout.Compare(page->Key(pos - 1), page->Key(pos));
      // Equal neighbours are allowed, except between the leaf entries of a unique layout.
      if (r > 0 || (r == 0 && layout.Unique && page->IsLeaf())) {
        problem(number, "keys out of order at entry " + std::to_string(pos));
      }
    }
    for (const TStoredRunMismatch& m : page->StoredRunMismatches()) {
      problem(number, "entry " + std::to_string(m.Position) + " stores dup " +
                          std::to_string(m.StoredDup) + " and trail " +
                          std::to_string(m.StoredTrail) + ", its keys give dup " +
                          std::to_string(m.Dup) + " and trail " + std::to_string(m.Trail));
    }
    if (page->IsLeaf()) {
      if (leaf_depth < 0) leaf_depth = static_cast<int>(depth);
      if (leaf_depth != static_cast<int>(depth)) problem(number, "leaves at different depths");
      // Leaves are visited in key order, so the first key of each leaf must not fall below the
      // last key of the previous leaf.
      if (!last_leaf_key.empty() && layout.Compare(last_leaf_key.data(), page->Key(1)) > 0) {
        problem(number, "first key below the previous leaf's last key");
      }
      last_leaf_key.assign(page->Key(page->Count()), page->Key(page->Count()) + k);
      return page->Count();
    }
    std::vector<TChild> children;
    for (int pos = 1; pos <= page->Count(); ++pos) {
      children.push_back({std::vector<uint8_t>(page->Key(pos), page->Key(pos) + k),
                          page->Pointer(pos), page->SubtreeCount(pos)});
    }
    page.Reset();  // keep at most one page pinned while walking down
    int64_t total = 0;
    for (const TChild& child : children) {
      const int64_t below = walk(child.Page, depth + 1, child.Key.data());
      if (!layout.NoCount && below != child.Count) {
        problem(number, "subtree count " + std::to_string(child.Count) + " for page " +
                            std::to_string(child.Page) + " holding " + std::to_string(below) +
                            " keys");
      }
      total += below;
    }
    return total;
  };

  const int32_t root = file_.RootPage(slot_);
  if (root != 0) {
    walk(root, 1, nullptr);
    // The last page visited at each depth must end its level's chain.
    for (size_t d = 0; d < last_next.size(); ++d) {
      if (last_next[d] != 0) problem(last_page[d], "last page of its level has a right sibling");
    }
  }

  // The free chain: free pages only, none in the tree, no cycle.
  int32_t number = file_.FirstFreePage(slot_);
  std::set<int32_t> free_seen;
  while (number != 0) {
    if (number < 1 || number >= next) {
      problem(number, "free chain leaves the file");
      break;
    }
    if (!free_seen.insert(number).second) {
      problem(number, "free chain cycle");
      break;
    }
    if (seen.count(number)) problem(number, "page both in the tree and on the free chain");
    TPage* raw = nullptr;
    try {
      raw = file_.GetPage(slot_, number);
    } catch (const EStrataEngineError&) {
      problem(number, "free page cannot be read");
      break;
    }
    TPageRef page(&file_, raw);
    if (!page) break;
    if (!page->Free) problem(number, "page on the free chain holds entries");
    number = page->NextPage;
  }
  return problems;
}

// ---------------------------------------------------------------------------
// Record-level maintenance.

namespace {

// Calls visit(slot) for each slot a record has a key in, the Sys Deleted
// slot aside.
template <typename TVisit>
void ForRecordSlots(const TIndexFile& file, TVisit visit) {
  // Visits the primary slot when it is defined with fields, then every slot from 1 through
  // SecondaryCount, temporary ones included.
  if (!file.NoPrimaryKey() && file.Descriptor(kPrimaryIndexSlot).FieldCount > 0) {
    visit(kPrimaryIndexSlot);
  }
  for (int slot = 1; slot <= file.Header().SecondaryCount; ++slot) visit(slot);
}

// The record header of `record` (zero-filled where the record is shorter)
// with the given status: what the deleted-record index keys are built from.
using TRecordHeaderImage = std::array<uint8_t, kRecordHeaderSize>;

// Copies at most kRecordHeaderSize bytes, leaving the rest zero, and then stamps the status, so
// the key matches the one built for a record in that state.
TRecordHeaderImage HeaderWithStatus(const uint8_t* record, size_t record_size,
                                    TRecordStatus status) {
  TRecordHeaderImage header{};
  std::copy_n(record, std::min(record_size, header.size()), header.begin());
  TRecordImage(header.data(), kRecordHeaderSize).SetStatus(status);
  return header;
}

}  // namespace

// Inserts the record's key under every record slot, then its "Sys Deleted" key built from a header
// marked live (whatever its own status), and counts one more live record.
void InsertRecordKeys(TIndexFile& file, const uint8_t* record, size_t record_size,
                      int32_t record_number) {
  // One key buffer for every slot: a change of a record allocates no key.
  std::vector<uint8_t> key;
  ForRecordSlots(file, [&](int slot) {
    file.KeyOf(slot, record, record_size, key);
    TIndexTree(file, slot).Insert(key.data(), record_number);
  });
  const TRecordHeaderImage live = HeaderWithStatus(record, record_size, RecordLive);
  file.KeyOf(kSysDeletedSlot, live.data(), live.size(), key);
  TIndexTree(file, kSysDeletedSlot).Insert(key.data(), record_number);
  file.IncLiveRecordCount();
}

// Deletes the record's key from every slot, carrying on past misses, then moves its "Sys Deleted"
// entry from the live-status key to the deleted-status key. Returns false when any key was
// missing; the deleted key is inserted and the live count lowered in any case.
bool DeleteRecordKeys(TIndexFile& file, const uint8_t* record, size_t record_size,
                      int32_t record_number) {
  bool all_found = true;
  std::vector<uint8_t> key;
  ForRecordSlots(file, [&](int slot) {
    file.KeyOf(slot, record, record_size, key);
    // Delete is called before the && test, so it still runs after an earlier miss.
    all_found = TIndexTree(file, slot).Delete(key.data(), record_number) && all_found;
  });
  TRecordHeaderImage image = HeaderWithStatus(record, record_size, RecordLive);
  TIndexTree deleted(file, kSysDeletedSlot);
  file.KeyOf(kSysDeletedSlot, image.data(), image.size(), key);
  all_found = deleted.Delete(key.data(), record_number) && all_found;
  TRecordImage(image.data(), kRecordHeaderSize).SetStatus(RecordDeleted);
  file.KeyOf(kSysDeletedSlot, image.data(), image.size(), key);
  deleted.Insert(key.data(), record_number);
  file.DecLiveRecordCount();
  return all_found;
}

// Removes the deleted-status "Sys Deleted" entry of a deleted record and reports whether it was
// found.
bool RemoveDeletedSlotKey(TIndexFile& file, const uint8_t* deleted_record, size_t record_size,
                          int32_t record_number) {
  const TRecordHeaderImage image = HeaderWithStatus(deleted_record, record_size, RecordDeleted);
  std::vector<uint8_t> key;
  file.KeyOf(kSysDeletedSlot, image.data(), image.size(), key);
  return TIndexTree(file, kSysDeletedSlot).Delete(key.data(), record_number);
}

}  // namespace strata
