/*
 * Checks the record bitmap, which holds 1-based record numbers up to a size in 32-bit words inside
 * a byte buffer that grows in 256-byte steps and never shrinks, and the pools that recycle such
 * bitmaps. Most tests build a bitmap with Make and compare its set records through SetRecords from
 * the test support. Many cases aim at the spare bits above the size, in the last word or the rest
 * of the buffer, which SetAll and Not may set: growth, Count, And, Or and both Find walks must
 * treat them as clear. The pool tests cover one stack with its 64-entry cap and the process-wide
 * pool that can be created and freed.
 */
#include "engine/RecordsBitmap.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "support/RecordsBitmapContents.h"

namespace strata {
namespace {

// Sizes the bitmap before setting anything, since Set ignores records outside the size; an empty
// list gives an all-clear bitmap of that size.
TRecordsBitmap Make(int32_t size, std::initializer_list<int32_t> set_records) {
  TRecordsBitmap bitmap;
  bitmap.SetSize(size);
  for (int32_t record : set_records) bitmap.Set(record);
  return bitmap;
}

using strata_test::SetRecords;

TEST(RecordsBitmap, SizeCapacityAndBufferGrowInSteps) {
  struct Case {
    int32_t size, bit_capacity, words, buffer;
  };
  // Capacity rounds the size up to whole 32-bit words and the buffer up to 256-byte blocks: size
  // 33 needs 2 words (64 bits), and 2049 needs 65 words, 260 bytes, so two blocks, 512.
  const Case cases[] = {
      {0, 0, 0, 0},     {1, 32, 1, 256},       {32, 32, 1, 256},
      {33, 64, 2, 256}, {2048, 2048, 64, 256}, {2049, 2080, 65, 512},
  };
  for (const Case& c : cases) {
    TRecordsBitmap bitmap;
    bitmap.SetSize(c.size);
    EXPECT_EQ(bitmap.GetSize(), c.size);
    EXPECT_EQ(bitmap.GetBitCapacity(), c.bit_capacity) << c.size;
    EXPECT_EQ(bitmap.GetWordCount(), c.words) << c.size;
    EXPECT_EQ(bitmap.GetBufferSize(), c.buffer) << c.size;
  }
}

TEST(RecordsBitmap, BufferNeverShrinksAndKeptBitsSurviveGrowth) {
  TRecordsBitmap bitmap = Make(3000, {1, 32, 33, 2999});
  // Shrinking keeps the 512-byte buffer; growing back again must clear records 34 to 3000, so 2999
  // is gone while 1, 32 and 33 stay.
  bitmap.SetSize(33);
  EXPECT_EQ(bitmap.GetBufferSize(), 512);
  bitmap.SetSize(3000);
  EXPECT_EQ(SetRecords(bitmap), (std::vector<int32_t>{1, 32, 33}));
}

TEST(RecordsBitmap, RecordsNewlyCoveredByGrowthStartCleared) {
  // Bits above the size (from SetAll, Not, or an earlier larger size) must
  // not turn into records when the table grows.
  struct Case {
    const char* what;
    void (*prepare)(TRecordsBitmap&);
  };
  // Each case leaves set bits above record 33, either in the spare bits of word two or further
  // into the buffer.
  const Case cases[] = {
      {"SetAll", [](TRecordsBitmap& b) { b.SetAll(); }},
      {"Not", [](TRecordsBitmap& b) { b.Not(); }},
      {"shrunk",
       [](TRecordsBitmap& b) {
         // Setting all records at size 100 fills bits that remain in the buffer after shrinking to
         // 33.
         b.SetSize(100);
         b.SetAll();
         b.SetSize(33);
       }},
  };
  for (const Case& c : cases) {
    TRecordsBitmap bitmap;
    bitmap.SetSize(33);
    c.prepare(bitmap);
    bitmap.SetSize(70);
    // Only records 1 to 33 were set before growth, so the count stays 33 and records 34 to 70 read
    // clear.
    EXPECT_EQ(bitmap.Count(), 33) << c.what;
    EXPECT_TRUE(bitmap.Test(33)) << c.what;
    EXPECT_FALSE(bitmap.Test(34)) << c.what;
    EXPECT_FALSE(bitmap.Test(70)) << c.what;
  }
}

TEST(RecordsBitmap, RecordNumbersOutsideTheSizeAreIgnored) {
  TRecordsBitmap bitmap = Make(40, {});
  // 0 and the negatives lie below the 1-based range, 41 lies in the last word's spare bits, and
  // the rest lie past the buffer; Set, Test and Clear must leave every one of them alone.
  for (int32_t bad : {0, -1, 41, 64, 100000, INT32_MIN, INT32_MAX}) {
    bitmap.Set(bad);
    EXPECT_FALSE(bitmap.Test(bad)) << bad;
    bitmap.Clear(bad);
  }
  EXPECT_EQ(bitmap.Count(), 0);
  // A bitmap that was never sized has size 0, so every record lies outside it.
  TRecordsBitmap empty;
  empty.Set(1);
  EXPECT_FALSE(empty.Test(1));
  EXPECT_EQ(empty.Count(), 0);
}

TEST(RecordsBitmap, NotOn33SlotsCountsOnlyTheTable) {
  // 33 records take two words, with 31 spare bits in the second; Not may flip only record 33
  // there, giving 33 - 1 = 32 set records.
  TRecordsBitmap bitmap = Make(33, {5});
  EXPECT_EQ(bitmap.GetWordCount(), 2);
  bitmap.Not();
  EXPECT_EQ(bitmap.Count(), 32);
  EXPECT_TRUE(bitmap.Test(33));
  EXPECT_FALSE(bitmap.Test(5));
  bitmap.Not();
  EXPECT_EQ(SetRecords(bitmap), (std::vector<int32_t>{5}));
}

TEST(RecordsBitmap, SetAllAndClearAll) {
  TRecordsBitmap bitmap = Make(45, {});
  bitmap.SetAll();
  EXPECT_EQ(bitmap.Count(), 45);
  // CountBefore clamps to the size: asking past record 45 still counts only the 45 records.
  EXPECT_EQ(bitmap.CountBefore(46), 45);
  EXPECT_EQ(bitmap.CountBefore(1000), 45);
  bitmap.ClearAll();
  EXPECT_EQ(bitmap.Count(), 0);
}

TEST(RecordsBitmap, AssignAndOrCombineRecordByRecord) {
  // Record 70 falls in the third word, so the combinations also cover a partly used last word.
  const TRecordsBitmap a = Make(70, {1, 10, 33, 64, 70});
  const TRecordsBitmap b = Make(70, {10, 20, 64, 65});

  TRecordsBitmap copy;
  copy.Assign(a);
  EXPECT_EQ(copy.GetSize(), 70);
  EXPECT_EQ(SetRecords(copy), (std::vector<int32_t>{1, 10, 33, 64, 70}));

  TRecordsBitmap both;
  both.Assign(a);
  both.And(b);
  EXPECT_EQ(SetRecords(both), (std::vector<int32_t>{10, 64}));

  TRecordsBitmap either;
  either.Assign(a);
  either.Or(b);
  EXPECT_EQ(SetRecords(either), (std::vector<int32_t>{1, 10, 20, 33, 64, 65, 70}));
}

TEST(RecordsBitmap, CombiningWithASmallerBitmapTreatsUncoveredRecordsAsClear) {
  // other covers 10 records but its buffer is all ones (SetAll): records
  // 11..100 of this bitmap must not be taken from other's spare bits, and
  // nothing may be read beyond other's buffer.
  TRecordsBitmap small;
  small.SetSize(10);
  small.SetAll();

  // And keeps only records within small's 10 that are set in both, so 3 survives while 11 and 4999
  // are dropped.
  TRecordsBitmap big = Make(5000, {3, 11, 4999});
  big.And(small);
  EXPECT_EQ(SetRecords(big), (std::vector<int32_t>{3}));

  TRecordsBitmap wide = Make(5000, {4999});
  // Or adds records 1 to 10 from small and keeps 4999, giving 11, with nothing taken from small's
  // spare bits.
  wide.Or(small);
  EXPECT_EQ(wide.Count(), 11);
  EXPECT_FALSE(wide.Test(11));
  EXPECT_TRUE(wide.Test(4999));

  TRecordsBitmap empty;
  TRecordsBitmap some = Make(40, {1, 40});
  some.And(empty);
  EXPECT_EQ(some.Count(), 0);
}

TEST(RecordsBitmap, CountBeforeIsThePositionAmongSetRecords) {
  const TRecordsBitmap bitmap = Make(100, {7, 32, 33, 90});
  struct Case {
    int32_t record, expected;
  };
  // Counts set records strictly below the given one: at 34 these are 7, 32 and 33, so 3; 90 itself
  // is not counted until 91.
  const Case cases[] = {{-5, 0}, {0, 0},  {1, 0},  {2, 0},  {7, 0},   {8, 1},   {32, 1},
                        {33, 2}, {34, 3}, {90, 3}, {91, 4}, {101, 4}, {5000, 4}};
  for (const Case& c : cases) EXPECT_EQ(bitmap.CountBefore(c.record), c.expected) << c.record;
}

TEST(RecordsBitmap, FindNextWalksForwardOverSetRecords) {
  TRecordsBitmap dense;
  dense.SetSize(200);
  dense.SetAll();
  dense.Clear(100);
  const TRecordsBitmap sparse = Make(200, {5, 40, 41, 64, 65, 199});
  const TRecordsBitmap only40 = Make(64, {40});
  const TRecordsBitmap empty = Make(64, {});

  struct Case {
    const char* what;
    const TRecordsBitmap* bitmap;
    int32_t from, count;
    bool found;
    int32_t position;
  };
  // FindNext moves past from to the count-th set record; on failure it stops on the last set
  // record it reached, or leaves position unchanged if there was none, and a count of 0 succeeds
  // without moving.
  const Case cases[] = {
      {"empty bitmap", &empty, 0, 1, false, 0},
      {"only bit 40", &only40, 0, 1, true, 40},
      {"only bit 40, two wanted", &only40, 0, 2, false, 40},
      {"from the found record", &only40, 40, 1, false, 40},
      {"first", &sparse, 0, 1, true, 5},
      {"neighbour", &sparse, 40, 1, true, 41},
      {"across words", &sparse, 41, 2, true, 65},
      {"fourth", &sparse, 0, 4, true, 64},
      {"last", &sparse, 0, 6, true, 199},
      {"past the end stops on the last", &sparse, 0, 7, false, 199},
      {"negative start", &sparse, -10, 1, true, 5},
      {"start beyond the size", &sparse, 500, 1, false, 500},
      {"zero count does not move", &sparse, 7, 0, true, 7},
      {"whole words of ones", &dense, 0, 99, true, 99},
      {"skips the clear record", &dense, 0, 100, true, 101},
      {"ones across the gap", &dense, 50, 120, true, 171},
      {"all of them", &dense, 0, 199, true, 200},
      {"one too many", &dense, 0, 200, false, 200},
  };
  for (const Case& c : cases) {
    // Position is both the start and the result, so it is reset for each case.
    int32_t position = c.from;
    EXPECT_EQ(c.bitmap->FindNext(position, c.count), c.found) << c.what;
    EXPECT_EQ(position, c.position) << c.what;
  }
}

TEST(RecordsBitmap, FindPreviousWalksBackward) {
  TRecordsBitmap dense;
  dense.SetSize(200);
  dense.SetAll();
  dense.Clear(100);
  const TRecordsBitmap sparse = Make(200, {5, 40, 41, 64, 65, 199});

  struct Case {
    const char* what;
    const TRecordsBitmap* bitmap;
    int32_t from, count;
    bool found;
    int32_t position;
  };
  // FindPrevious mirrors FindNext downwards; a start past the size begins at the top, so from 201
  // in the dense table the 100th set record is 101 and the 101st skips 100 to land on 99.
  const Case cases[] = {
      {"from beyond the end", &sparse, 201, 1, true, 199},
      {"far beyond the end", &sparse, 100000, 2, true, 65},
      {"neighbour", &sparse, 41, 1, true, 40},
      {"across words", &sparse, 65, 2, true, 41},
      {"first", &sparse, 199, 5, true, 5},
      {"before the first stops on it", &sparse, 199, 6, false, 5},
      {"at record 1", &sparse, 1, 1, false, 1},
      {"from the first set", &sparse, 5, 1, false, 5},
      {"whole words of ones", &dense, 201, 100, true, 101},
      {"skips the clear record", &dense, 201, 101, true, 99},
      {"all of them", &dense, 201, 199, true, 1},
  };
  for (const Case& c : cases) {
    int32_t position = c.from;
    EXPECT_EQ(c.bitmap->FindPrevious(position, c.count), c.found) << c.what;
    EXPECT_EQ(position, c.position) << c.what;
  }
}

TEST(RecordsBitmap, FindNeverReportsBitsAboveTheSize) {
  TRecordsBitmap bitmap;
  bitmap.SetSize(33);
  bitmap.SetAll();  // bits 34..2048 of the buffer are set too
  // From 33 the next buffer bit is set but lies above the size, so the walk fails and position
  // stays; from 2000 the backward walk must begin at the size and land on 33.
  int32_t position = 33;
  EXPECT_FALSE(bitmap.FindNext(position, 1));
  EXPECT_EQ(position, 33);
  position = 0;
  EXPECT_FALSE(bitmap.FindNext(position, 34));
  EXPECT_EQ(position, 33);
  position = 2000;
  EXPECT_TRUE(bitmap.FindPrevious(position, 1));
  EXPECT_EQ(position, 33);
}

TEST(RecordsBitmapStack, ReturnsTheLatestIdleBitmapClearedAndKeepsAtMost64) {
  TRecordsBitmapStack pool;
  auto first = pool.Take();
  first->SetSize(500);
  first->SetAll();
  TRecordsBitmap* const first_address = first.get();
  pool.Return(std::move(first));
  EXPECT_EQ(pool.PooledCount(), 1u);

  // Take returns the most recently returned object, reset to size 0 so that resizing shows none of
  // its old records.
  auto again = pool.Take();
  EXPECT_EQ(again.get(), first_address);
  EXPECT_EQ(again->GetSize(), 0);
  again->SetSize(500);
  EXPECT_EQ(again->Count(), 0);
  EXPECT_EQ(pool.PooledCount(), 0u);

  std::vector<std::unique_ptr<TRecordsBitmap>> taken;
  // All 65 come from an empty pool, so they are new; returning them all exceeds the 64 cap by one.
  for (int i = 0; i < 65; ++i) taken.push_back(pool.Take());
  TRecordsBitmap* const last_address = taken.back().get();
  for (auto& bitmap : taken) pool.Return(std::move(bitmap));
  EXPECT_EQ(pool.PooledCount(), TRecordsBitmapStack::kMaxPooled);
  // The 65th was destroyed: the most recent idle one is the 64th returned.
  auto top = pool.Take();
  EXPECT_NE(top.get(), last_address);
  pool.Return(std::move(top));
  // Returning null, or a bitmap into a full pool, leaves the count at the cap.
  pool.Return(nullptr);
  EXPECT_EQ(pool.PooledCount(), TRecordsBitmapStack::kMaxPooled);
  pool.Return(std::move(again));
  EXPECT_EQ(pool.PooledCount(), TRecordsBitmapStack::kMaxPooled);
}

TEST(RecordsBitmapStack, ProcessPoolWorksWithAndWithoutTheEngine) {
  // Without a pool bitmaps are simply created and destroyed.
  FreeRecordsBitmapPool();
  EXPECT_EQ(RecordsBitmapPool(), nullptr);
  auto loose = TakeRecordsBitmap();
  ASSERT_NE(loose, nullptr);
  ReturnRecordsBitmap(std::move(loose));

  CreateRecordsBitmapPool();
  ASSERT_NE(RecordsBitmapPool(), nullptr);
  auto bitmap = TakeRecordsBitmap();
  TRecordsBitmap* const address = bitmap.get();
  ReturnRecordsBitmap(std::move(bitmap));
  EXPECT_EQ(RecordsBitmapPool()->PooledCount(), 1u);
  // The returned bitmap is the pooled one; the temporary is destroyed at the end of this
  // statement, not put back.
  EXPECT_EQ(TakeRecordsBitmap().get(), address);
  FreeRecordsBitmapPool();
}

}  // namespace
}  // namespace strata
