// TLeafWalker: the walk along the leaf chain of one index slot.
//
// Leaves are chained left to right through their sibling links. The walker
// reads every page through the index file's cache and reports instead of
// raising: a page that cannot be read as cached means the table changed
// under the walk (LEAF_CHANGED, the caller restarts), a link that leaves the
// slot's pages, names a page that is no leaf, runs the keys backwards or
// closes a cycle means a damaged index (LEAF_CORRUPT, the caller raises
// STRATA_INDEXCORRUPT with its own context). Every walk is bounded: the
// descent by kMaxTreeDepth, a chain by the slot's page count.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/files/IndexTree.h"

namespace strata {

enum class TLeafStatus {
  LEAF_FOUND,    // the walk reached the leaf it looked for
  LEAF_END,      // no further leaf in that direction (or an empty tree)
  LEAF_CHANGED,  // a page could not be read as cached: restart
  LEAF_CORRUPT,  // the chain or the descent is damaged
};

class TLeafWalker {
 public:
  TLeafWalker(TIndexFile& file, int slot) : file_(file), slot_(slot) {}

  // A page of the slot in page; leaf asks for a leaf page.
  TLeafStatus Fetch(int32_t number, bool leaf, TPageRef& page);
  // The leftmost leaf, descending through first children; 0 for an empty tree.
  TLeafStatus LeftmostLeaf(int32_t& number);
  // Visits the leaves from the left until visit answers false; keys are the
  // keys of the leaves passed before that one (all of them at the end).
  TLeafStatus Walk(const std::function<bool(int32_t, const TPage&)>& visit, int64_t& keys);
  // From leaf `from` (page number from_number) to the next non-empty leaf to
  // the right (forward) or the left, in number and page. Empty leaves passed
  // on the way are skipped; every link crossed must pass LeafLinkSound.
  TLeafStatus Follow(int32_t from_number, const TPage& from, bool forward, int32_t& number,
                     TPageRef& page);

 private:
  TIndexFile& file_;
  int slot_;
};

}  // namespace strata
