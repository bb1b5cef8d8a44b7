/*
 * Checks where the lock bytes of records, read slots, the write region and the write semaphore sit
 * at the top of a file's offset space, and which of these a file keeps for exclusive holders,
 * judged by its extension. It also checks how the lock and unlock calls behave on a real file. The
 * file tests run twice, once on a disk file and once on a memory file. SetUp creates the file
 * through a separate handler, each test opens its own handlers through Prepare, and TearDown
 * removes the file by name. One test forks a child and steps it with single-letter messages, so
 * two processes contend for the same bytes.
 */
#include "engine/files/LockRegions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "engine/files/FileHandler.h"
#include "engine/files/FileList.h"
#include "support/ForkedChild.h"
#include "support/TempFolder.h"

namespace strata {
namespace {

using strata_test::TForkedChild;

// Fast retries for tests: the rule is the same, only shorter.
constexpr TLockRetryRule kFewRetries{3, 1};

// The expected values follow two rules. Record n locks byte 4294967294 - n, so record 7 gives
// 4294967287, and read slot r locks byte 4294967295 - r. Valid records run from 1 to 200000001 and
// valid slots from 1 to 65535; anything outside these gives -1.
TEST(LockRegionsTest, RegionsLieWhereTheFormatPutsThem) {
  struct Case {
    const char* name;
    int64_t actual;
    int64_t expected;
  };
  // The record range ends on record 1's byte and the write region ends on read slot 1's byte. So
  // the write region spans 4294901759 to 4294967294, which is 65536 bytes, and the semaphore takes
  // the one byte above both.
  const Case cases[] = {
      {"record 1", RecordLockOffset(1), 4294967293},
      {"record 7", RecordLockOffset(7), 4294967287},
      {"record 200,000,000", RecordLockOffset(200000000), 4094967294},
      {"record 200,000,001 starts the range", RecordLockOffset(200000001), kRecordLockRangeOffset},
      {"record 0", RecordLockOffset(0), -1},
      {"negative record", RecordLockOffset(-5), -1},
      {"record beyond the range", RecordLockOffset(200000002), -1},
      {"read slot 1", ReadSlotOffset(1), 4294967294},
      {"read slot 65535, just inside the write region", ReadSlotOffset(65535),
       kWriteRegionOffset + 1},
      {"read slot 0", ReadSlotOffset(0), -1},
      {"read slot 65536", ReadSlotOffset(65536), -1},
      {"range end", kRecordLockRangeOffset + kRecordLockRangeLength - 1, 4294967293},
      {"write region end", kWriteRegionOffset + kWriteRegionLength - 1, 4294967294},
      {"semaphore", kWriteSemaphoreOffset, 4294967295},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

// Names ending .DAT map to the single semaphore byte, and names ending .IDX or .Blb map to the
// whole write region. Case does not matter and, as the second name shows, neither does a trailing
// space; any other name gets no region.
TEST(LockRegionsTest, ExclusiveHoldersKeepTheRegionOfTheirFile) {
  struct Case {
    const char* name;
    std::optional<TLockSpan> expected;
  };
  const TLockSpan semaphore{4294967295, 1};
  const TLockSpan region{4294901759, 65536};
  const Case cases[] = {
      {"/db/WELL.DAT", semaphore}, {"/db/well.dat ", semaphore},   {"/db/WELL.IDX", region},
      {"/db/Well.Blb", region},    {"/db/WELL.TXT", std::nullopt}, {"/db/WELLDAT", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<TLockSpan> actual = ExclusiveRegionOf(c.name);
    // Presence is asserted first, so the dereferences below run only when both sides hold a span.
    ASSERT_EQ(actual.has_value(), c.expected.has_value());
    if (actual) {
      EXPECT_EQ(actual->Offset, c.expected->Offset);
      EXPECT_EQ(actual->Length, c.expected->Length);
    }
  }
}

// The parameter picks a memory file (true) or a disk file (false). The memory file uses a bare
// name; the disk file uses a path inside the temporary folder.
class LockRegionsFileTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Created());
    in_memory_ = GetParam();
    name_ = in_memory_ ? std::string("locks.mem") : folder_ / "locks.dat";
    // The file is created through a throwaway handler, so the tests' own handlers only ever open a
    // file that already exists.
    TFileHandler creator;
    Prepare(creator);
    creator.CreateNew();
  }
  // Removal goes by name through the file list, and the in-memory flag chooses which kind of file
  // is dropped.
  void TearDown() override { FileList().DeleteByName(name_, in_memory_); }
  void Prepare(TFileHandler& file) const {
    file.FileName = name_;
    file.InMemory = in_memory_;
  }

  strata_test::TTempFolder folder_{"lockregions_test_"};
  std::string name_;
  bool in_memory_ = false;
};

TEST_P(LockRegionsFileTest, RecordBytesThroughOneAndTwoHandlers) {
  TFileHandler a;
  TFileHandler b;
  Prepare(a);
  Prepare(b);
  a.Open();
  b.Open();
  // A record lock is not re-entrant: locking byte 7 a second time fails even from the handler that
  // holds it.
  EXPECT_TRUE(LockRecordByte(a, 7));
  EXPECT_FALSE(LockRecordByte(a, 7));  // same handler
  EXPECT_FALSE(LockRecordByte(b, 7));  // another handler
  EXPECT_TRUE(LockRecordByte(b, 8));
  // Record 0 and records past 200000001 have no lock byte, so locking them fails.
  EXPECT_FALSE(LockRecordByte(a, 0));
  EXPECT_FALSE(LockRecordByte(a, 200000002));
  EXPECT_FALSE(UnlockRecordByte(a, 9));
  EXPECT_TRUE(UnlockRecordByte(b, 7));
  EXPECT_TRUE(LockRecordByte(b, 7));
  // The range is only released, never taken: without a matching lock its
  // release fails.
  EXPECT_FALSE(UnlockRecordRange(a));
  // Releasing bytes 7 and 8 through a succeeds even though they were taken through b. That leaves
  // the whole record range free to lock in one call.
  EXPECT_TRUE(a.LockRange(false, 1, RecordLockOffset(7)));
  EXPECT_TRUE(a.LockRange(false, 1, RecordLockOffset(8)));
  ASSERT_TRUE(a.LockRange(true, kRecordLockRangeLength, kRecordLockRangeOffset));
  // While the range is held, every record lock fails, from the first record to the last. b can
  // release the range that a took.
  EXPECT_FALSE(LockRecordByte(b, 1));
  EXPECT_FALSE(LockRecordByte(b, 200000001));
  EXPECT_TRUE(UnlockRecordRange(b));
  EXPECT_TRUE(LockRecordByte(b, 1));
}

TEST_P(LockRegionsFileTest, WritersAndReadersExcludeEachOther) {
  TFileHandler index;
  Prepare(index);
  index.Open();
  int32_t slot = 0;
  // LockReadSlot writes the slot it won into its out-parameter, and that value is what
  // UnlockReadSlot needs later.
  ASSERT_TRUE(LockReadSlot(index, slot, kFewRetries));
  EXPECT_GE(slot, kFirstReadSlot);
  EXPECT_LE(slot, kLastReadSlot);
  // A reader's slot keeps the writer out.
  EXPECT_FALSE(LockWriteRegion(index, kFewRetries));
  int32_t second = 0;
  ASSERT_TRUE(LockReadSlot(index, second, kFewRetries));  // readers share
  EXPECT_NE(second, slot);
  EXPECT_TRUE(UnlockReadSlot(index, slot));
  EXPECT_TRUE(UnlockReadSlot(index, second));
  EXPECT_FALSE(UnlockReadSlot(index, second));
  EXPECT_FALSE(UnlockReadSlot(index, 0));
  ASSERT_TRUE(LockWriteRegion(index, kFewRetries));
  // The out-parameter starts at 99, so the test can see that a refusal resets it to 0.
  int32_t refused = 99;
  EXPECT_FALSE(LockReadSlot(index, refused, kFewRetries));
  EXPECT_EQ(refused, 0);
  EXPECT_FALSE(LockWriteRegion(index, kFewRetries));
  EXPECT_TRUE(UnlockWriteRegion(index));
  EXPECT_FALSE(UnlockWriteRegion(index));
  // The semaphore stands alone.
  ASSERT_TRUE(LockWriteSemaphore(index, kFewRetries));
  EXPECT_FALSE(LockWriteSemaphore(index, kFewRetries));
  // The write region still locks while the semaphore is held, because the semaphore byte lies
  // above the region's last byte.
  EXPECT_TRUE(LockWriteRegion(index, kFewRetries));
  EXPECT_TRUE(UnlockWriteSemaphore(index));
  EXPECT_FALSE(UnlockWriteSemaphore(index));
}

TEST_P(LockRegionsFileTest, ReadersRedrawAfterACollision) {
  TFileHandler index;
  Prepare(index);
  index.Open();
  // Take every slot but one by hand; a reader still finds the free one.
  constexpr int32_t kFree = 12345;
  for (int32_t r = kFirstReadSlot; r <= kLastReadSlot; ++r) {
    if (r != kFree) {
      ASSERT_TRUE(index.LockRange(true, 1, ReadSlotOffset(r)));
    }
  }
  int32_t slot = 0;
  // A retry count of a million, against three for kFewRetries, lets the reader keep trying until
  // it reaches the single free slot.
  EXPECT_TRUE(LockReadSlot(index, slot, TLockRetryRule{1000000, 0}));
  EXPECT_EQ(slot, kFree);
  // With that slot now taken as well, no slot is left, and the short retry rule gives up.
  EXPECT_FALSE(LockReadSlot(index, slot, kFewRetries));
}

TEST_P(LockRegionsFileTest, LocksAreRefusedToAnotherProcess) {
  if (in_memory_) GTEST_SKIP() << "memory files are private to their process";
  // One file plays data and index file here, so the record is one whose
  // lock byte lies outside the write region. Messages: 'g' go; answers as letters.
  constexpr int32_t kRecord = 200000000;
  TForkedChild child([&](TForkedChild::TChannel& channel) {
    TFileHandler file;
    Prepare(file);
    file.Open();
    // Any unexpected message ends the child with code 2, which the final Wait check reports as a
    // failure.
    if (channel.Receive() != 'g') return 2;
    int32_t slot = 0;
    channel.Send(LockRecordByte(file, kRecord) ? 'y' : 'n');
    channel.Send(LockRecordByte(file, kRecord - 1) ? 'y' : 'n');
    channel.Send(LockReadSlot(file, slot, kFewRetries) ? 'y' : 'n');
    channel.Send(LockWriteSemaphore(file, kFewRetries) ? 'y' : 'n');
    if (channel.Receive() != 'u') return 2;
    // Now the parent holds a read slot only: the writer waits for it.
    channel.Send(LockWriteRegion(file, kFewRetries) ? 'y' : 'n');
    if (channel.Receive() != 'r') return 2;
    channel.Send(LockWriteRegion(file, kFewRetries) ? 'y' : 'n');
    return 0;
  });
  ASSERT_TRUE(child.Started());
  TFileHandler file;
  Prepare(file);
  file.Open();
  ASSERT_TRUE(LockRecordByte(file, kRecord));
  ASSERT_TRUE(LockWriteRegion(file, kFewRetries));
  ASSERT_TRUE(LockWriteSemaphore(file, kFewRetries));
  child.Send('g');
  std::string answers;
  for (int i = 0; i < 4; ++i) answers += child.Receive();
  // The four answers mean: the parent's record is refused, and the neighbouring record 199999999
  // is free. Both the read slot and the semaphore are refused while the parent holds the write
  // region and the semaphore.
  EXPECT_EQ(answers, "nynn");
  ASSERT_TRUE(UnlockWriteRegion(file));
  ASSERT_TRUE(UnlockWriteSemaphore(file));
  int32_t slot = 0;
  ASSERT_TRUE(LockReadSlot(file, slot, kFewRetries));
  child.Send('u');
  // While the parent holds only a read slot, the child's writer is kept out; once that slot is
  // released, the child gets the region.
  EXPECT_EQ(child.Receive(), 'n');
  ASSERT_TRUE(UnlockReadSlot(file, slot));
  child.Send('r');
  EXPECT_EQ(child.Receive(), 'y');
  EXPECT_EQ(child.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LockRegionsFileTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Memory" : "Disk";
                         });

}  // namespace
}  // namespace strata
