/*
 * Tests a map from positive int32 numbers to owned entries, spread over chunks of kChunkSize
 * numbers. Insert takes the caller's owning pointer by reference and moves it only on success.
 * Find, Take, RemoveUnless, ForEach and Clear work on what is stored. A second slot type stores
 * pool indices instead of pointers, and its deleter records each entry handed back. That lets the
 * test check that Take, Clear and destruction return every stored entry.
 */
#include "engine/files/NumberMap.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace strata {
namespace {

struct TEntry {
  int32_t Number = 0;
  bool Pinned = false;
};

std::unique_ptr<TEntry> Entry(int32_t number, bool pinned = false) {
  return std::make_unique<TEntry>(TEntry{number, pinned});
}

TEST(NumberMap, EntriesAreFoundByNumberAcrossChunks) {
  TNumberMap<TEntry> map;
  // far = 5 * kChunkSize + 3 lies well beyond the numbers the small entries use, so Find must
  // reach a distant chunk, while far + 1 and 1 << 30 stay absent.
  const int32_t far = static_cast<int32_t>(5 * TNumberMap<TEntry>::kChunkSize + 3);
  for (int32_t n : {1, 2, 255, 256, 257, far}) {
    auto entry = Entry(n);
    ASSERT_TRUE(map.Insert(n, entry)) << n;
    // A successful Insert takes the entry and leaves the caller's pointer null.
    EXPECT_EQ(entry, nullptr);
  }
  EXPECT_EQ(map.Size(), 6u);
  EXPECT_EQ(map.Find(far)->Number, far);
  EXPECT_EQ(map.Find(3), nullptr);
  EXPECT_EQ(map.Find(far + 1), nullptr);
  EXPECT_EQ(map.Find(1 << 30), nullptr);

  // A taken number, a number below 1 and an empty slot are refused or absent.
  for (int32_t n : {2, 0, -5}) {
    auto entry = Entry(n);
    EXPECT_FALSE(map.Insert(n, entry)) << n;
    EXPECT_NE(entry, nullptr) << "the refused entry stays with the caller";
    // Number 2 is already stored, so it is still found; 0 and -5 are never found.
    EXPECT_EQ(map.Find(n) == nullptr, n < 1);
  }
  EXPECT_EQ(map.Take(3), nullptr);
  EXPECT_EQ(map.Take(far)->Number, far);
  EXPECT_EQ(map.Find(far), nullptr);
  EXPECT_EQ(map.Size(), 5u);
}

TEST(NumberMap, RemoveUnlessKeepsWhatItIsToldAndVisitsInOrder) {
  TNumberMap<TEntry> map;
  for (int32_t n : {700, 3, 300, 1}) {
    auto entry = Entry(n, n == 300);
    ASSERT_TRUE(map.Insert(n, entry));
  }
  std::vector<int32_t> dropped;
  map.RemoveUnless([](const TEntry* e) { return e->Pinned; },
                   [&](std::unique_ptr<TEntry> e) { dropped.push_back(e->Number); });
  // Dropped entries reach the sink in ascending number order (1, 3, 700), not in insertion order,
  // and the pinned 300 is kept.
  EXPECT_EQ(dropped, (std::vector<int32_t>{1, 3, 700}));
  EXPECT_EQ(map.Size(), 1u);
  std::vector<int32_t> left;
  map.ForEach([&](TEntry* e) { left.push_back(e->Number); });
  EXPECT_EQ(left, (std::vector<int32_t>{300}));
  // Emptied chunks take new entries again.
  auto entry = Entry(1);
  EXPECT_TRUE(map.Insert(1, entry));
  map.Clear();
  EXPECT_EQ(map.Size(), 0u);
  EXPECT_EQ(map.Find(300), nullptr);
}

// Slots storing ids into a pool rather than pointers, as a record cache does:
// whatever is still stored must go back to the pool when the map is cleared
// or destroyed, as it does with owning pointers.
struct TPool {
  std::vector<TEntry> Entries;
  std::vector<int32_t> Returned;
};

struct TPoolReturn {
  TPool* Pool = nullptr;
  // Instead of freeing, records the entry's number, so the tests see which entries came back and
  // in what order.
  void operator()(TEntry* entry) const { Pool->Returned.push_back(entry->Number); }
};

// Put gives up ownership into the slot without calling the deleter. Release builds a new owner
// with the pool deleter, so whoever drops that owner returns the entry.
struct TPoolSlots {
  using TOwned = std::unique_ptr<TEntry, TPoolReturn>;
  using TSlot = uint16_t;  // index + 1; 0 is empty
  TPool* Pool = nullptr;
  TEntry* Get(TSlot slot) const {
    return slot == 0 ? nullptr : &Pool->Entries[static_cast<size_t>(slot - 1)];
  }
  void Put(TSlot& slot, TOwned& entry) const {
    // The pointer's distance from the start of Entries gives the index, stored plus one because 0
    // marks an empty slot.
    slot = static_cast<TSlot>(entry.release() - Pool->Entries.data() + 1);
  }
  TOwned Release(TSlot& slot) const {
    TOwned entry(Get(slot), TPoolReturn{Pool});
    slot = 0;
    return entry;
  }
};

TEST(NumberMap, SlotsHoldingIdsHandEveryEntryBack) {
  TPool pool;
  for (int32_t n : {1, 2, 600, 601}) pool.Entries.push_back(TEntry{n});
  const auto insert_all = [&](TNumberMap<TEntry, TPoolSlots>& map) {
    for (TEntry& e : pool.Entries) {
      TPoolSlots::TOwned owned(&e, TPoolReturn{&pool});
      ASSERT_TRUE(map.Insert(e.Number, owned));
    }
  };
  {
    TNumberMap<TEntry, TPoolSlots> map(TPoolSlots{&pool});
    insert_all(map);
    EXPECT_EQ(map.Find(600), &pool.Entries[2]);
    EXPECT_EQ(map.Find(3), nullptr);
    // The owner returned by Take dies at the end of this statement, so 2 is already recorded on
    // the next line.
    EXPECT_EQ(map.Take(2).get(), &pool.Entries[1]);  // handed back as the taken one dies
    EXPECT_EQ(pool.Returned, (std::vector<int32_t>{2}));
    map.Clear();
    // Clear hands back the remaining entries in ascending number order.
    EXPECT_EQ(pool.Returned, (std::vector<int32_t>{2, 1, 600, 601}));
    EXPECT_EQ(map.Size(), 0u);
    pool.Returned.clear();
    insert_all(map);
  }
  // Destroying the map with entries still stored returns them the same way Clear does.
  EXPECT_EQ(pool.Returned, (std::vector<int32_t>{1, 2, 600, 601})) << "destroyed with entries";
}

}  // namespace
}  // namespace strata
