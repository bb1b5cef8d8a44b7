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
  const int32_t far = static_cast<int32_t>(5 * TNumberMap<TEntry>::kChunkSize + 3);
  for (int32_t n : {1, 2, 255, 256, 257, far}) {
    auto entry = Entry(n);
    ASSERT_TRUE(map.Insert(n, entry)) << n;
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

}  // namespace
}  // namespace strata
