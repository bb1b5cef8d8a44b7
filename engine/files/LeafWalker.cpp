#include "engine/files/LeafWalker.h"

#include <utility>

namespace strata {

TLeafStatus TLeafWalker::Fetch(int32_t number, bool leaf, TPageRef& page) {
  // Page NextPageNumber would be allocated by the file; a held number that
  // reaches it is stale or corrupt.
  if (number < 1 || number >= file_.NextPageNumber(slot_)) return TLeafStatus::LEAF_CORRUPT;
  TPage* found = file_.GetPage(slot_, number);
  if (found == nullptr) return TLeafStatus::LEAF_CHANGED;
  page = TPageRef(&file_, found);
  if (leaf && !page->IsLeaf()) return TLeafStatus::LEAF_CORRUPT;
  return TLeafStatus::LEAF_FOUND;
}

TLeafStatus TLeafWalker::LeftmostLeaf(int32_t& number) {
  number = file_.RootPage(slot_);
  for (int depth = 0; number != 0; ++depth) {
    if (depth >= kMaxTreeDepth) return TLeafStatus::LEAF_CORRUPT;
    TPageRef page;
    const TLeafStatus status = Fetch(number, false, page);
    if (status != TLeafStatus::LEAF_FOUND) return status;
    if (page->IsLeaf()) return TLeafStatus::LEAF_FOUND;
    if (page->Count() == 0) return TLeafStatus::LEAF_CORRUPT;
    number = page->Pointer(1);
  }
  return TLeafStatus::LEAF_END;
}

TLeafStatus TLeafWalker::Walk(const std::function<bool(int32_t, const TPage&)>& visit,
                              int64_t& keys) {
  keys = 0;
  const int64_t limit = file_.NextPageNumber(slot_);
  int32_t number = 0;
  const TLeafStatus start = LeftmostLeaf(number);
  if (start == TLeafStatus::LEAF_END) return TLeafStatus::LEAF_END;
  if (start != TLeafStatus::LEAF_FOUND) return start;
  int32_t link_from = 0;  // the leaf whose link led here
  TPageRef previous;      // that leaf
  TPageRef keyed;         // the last leaf with keys before it, when it has none
  for (int64_t steps = 0; number != 0; ++steps) {
    if (steps >= limit) return TLeafStatus::LEAF_CORRUPT;  // a sibling cycle
    TPageRef page;
    const TLeafStatus status = Fetch(number, true, page);
    if (status != TLeafStatus::LEAF_FOUND) return status;
    if (previous) {
      const TPage& before = previous->Count() == 0 && keyed ? *keyed : *previous;
      if (!LeafLinkSound(link_from, before, number, *page, true)) return TLeafStatus::LEAF_CORRUPT;
    }
    if (!visit(number, *page)) return TLeafStatus::LEAF_FOUND;
    keys += page->Count();
    link_from = number;
    number = page->NextPage;
    if (page->Count() == 0 && previous && previous->Count() > 0) keyed = std::move(previous);
    previous = std::move(page);
  }
  return TLeafStatus::LEAF_END;
}

TLeafStatus TLeafWalker::Follow(int32_t from_number, const TPage& from, bool forward,
                                int32_t& number, TPageRef& page) {
  const int64_t limit = file_.NextPageNumber(slot_);
  int32_t link_from = from_number;
  int32_t next = forward ? from.NextPage : from.PrevPage;
  for (int64_t steps = 0; next != 0; ++steps) {
    if (steps >= limit) return TLeafStatus::LEAF_CORRUPT;  // a sibling cycle
    TPageRef candidate;
    const TLeafStatus status = Fetch(next, true, candidate);
    if (status != TLeafStatus::LEAF_FOUND) return status;
    // Empty leaves passed on the way have no keys: the order is checked
    // against the page the walk started from.
    if (!LeafLinkSound(link_from, from, next, *candidate, forward)) {
      return TLeafStatus::LEAF_CORRUPT;
    }
    if (candidate->Count() > 0) {
      number = next;
      page = std::move(candidate);
      return TLeafStatus::LEAF_FOUND;
    }
    link_from = next;
    next = forward ? candidate->NextPage : candidate->PrevPage;
  }
  return TLeafStatus::LEAF_END;
}

}  // namespace strata
