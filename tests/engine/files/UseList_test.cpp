// The use list: which entry eviction picks after a sequence of placements
// and hits, with hits inside the recent span leaving the list as it is.
#include "engine/files/UseList.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace strata {
namespace {

struct TEntry {
  int Number = 0;
  bool Pinned = false;
  TUseLink<TEntry> UseLink;
};

// One step of a sequence: 'h' places an entry at the head, 't' at the tail,
// 'u' is a hit, 'p' pins the entry.
struct TStep {
  char What;
  int Number;
};

TEST(UseList, EvictionOrderAfterPlacementsAndHits) {
  struct TCase {
    const char* Name;
    size_t Span;
    std::vector<TStep> Steps;
    std::vector<int> Evicted;  // in eviction order, every unpinned entry
  };
  const TCase cases[] = {
      {"placements alone", 2, {{'h', 1}, {'h', 2}, {'h', 3}}, {1, 2, 3}},
      {"no span is exact LRU", 0, {{'h', 1}, {'h', 2}, {'h', 3}, {'u', 1}, {'u', 2}}, {3, 1, 2}},
      {"hit on the head of an exact LRU", 0, {{'h', 1}, {'h', 2}, {'u', 2}}, {1, 2}},
      {"hit within the span stays in place",
       2,
       {{'h', 1}, {'h', 2}, {'h', 3}, {'h', 4}, {'u', 3}},
       {1, 2, 3, 4}},
      {"hit beyond the span moves to the head",
       2,
       {{'h', 1}, {'h', 2}, {'h', 3}, {'h', 4}, {'u', 1}},
       {2, 3, 4, 1}},
      {"an entry falls out of the span as others are placed",
       1,
       {{'h', 1}, {'h', 2}, {'u', 1}, {'h', 3}, {'h', 4}, {'u', 2}},
       {1, 3, 4, 2}},
      {"a tail entry goes first unless hit",
       4,
       {{'h', 1}, {'h', 2}, {'t', 9}, {'t', 8}},
       {8, 9, 1, 2}},
      {"a hit tail entry moves to the head",
       4,
       {{'h', 1}, {'h', 2}, {'t', 9}, {'u', 9}},
       {1, 2, 9}},
      {"pinned entries stay", 0, {{'h', 1}, {'h', 2}, {'h', 3}, {'p', 1}, {'p', 3}}, {2}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::array<TEntry, 10> entries{};
    for (int i = 0; i < 10; ++i) entries[i].Number = i;
    TUseList<TEntry> list;
    list.SetRecentSpan(c.Span);
    for (const TStep& step : c.Steps) {
      TEntry* entry = &entries[step.Number];
      switch (step.What) {
        case 'h':
          list.PushHead(entry);
          break;
        case 't':
          list.PushTail(entry);
          break;
        case 'u':
          list.Touch(entry);
          break;
        default:
          entry->Pinned = true;
      }
    }
    std::vector<int> evicted;
    while (TEntry* victim = list.LeastRecent([](const TEntry* e) { return !e->Pinned; })) {
      evicted.push_back(victim->Number);
      list.Unlink(victim);
    }
    EXPECT_EQ(evicted, c.Evicted);
  }
}

TEST(UseList, WalksBothWaysAndEmptiesWhole) {
  std::array<TEntry, 4> entries{};
  TUseList<TEntry> list;
  for (TEntry& e : entries) list.PushHead(&e);
  list.Unlink(&entries[1]);
  std::vector<const TEntry*> forward;
  for (TEntry* e = list.Head(); e != nullptr; e = list.Next(e)) forward.push_back(e);
  EXPECT_EQ(forward, (std::vector<const TEntry*>{&entries[3], &entries[2], &entries[0]}));
  std::vector<const TEntry*> backward;
  for (TEntry* e = list.Tail(); e != nullptr; e = list.Prev(e)) backward.push_back(e);
  EXPECT_EQ(backward, (std::vector<const TEntry*>{&entries[0], &entries[2], &entries[3]}));
  list.Clear();
  EXPECT_EQ(list.Head(), nullptr);
  EXPECT_EQ(list.Tail(), nullptr);
}

// A large span is kept in coarser ticks: an entry placed long ago is not
// mistaken for a recent one.
TEST(UseList, LargeSpansStillTellOldFromRecent) {
  constexpr size_t kEntries = 20000;
  std::vector<TEntry> entries(kEntries);
  TUseList<TEntry> list;
  list.SetRecentSpan(kEntries / 8);
  for (TEntry& e : entries) list.PushHead(&e);
  EXPECT_TRUE(list.Recent(&entries[kEntries - 1]));
  EXPECT_TRUE(list.Recent(&entries[kEntries - kEntries / 16]));
  EXPECT_FALSE(list.Recent(&entries[kEntries / 2]));
  EXPECT_FALSE(list.Recent(&entries[0]));
  list.Touch(&entries[0]);
  EXPECT_EQ(list.Head(), &entries[0]);
  list.Touch(&entries[kEntries - 2]);
  EXPECT_EQ(list.Head(), &entries[0]) << "a recent hit leaves the list alone";
}

}  // namespace
}  // namespace strata
