/*
 * Exercises an in-memory file that hands out numbered handles, each with its own position. Through
 * those handles it supports reading, writing, seeking, resizing and byte-range locking. Handles
 * come from CreateNew, which also empties the file, or from OpenHandle, and they are dropped with
 * ReleaseHandle. Each read, write and seek names the handle whose position it uses.
 */
#include "engine/files/MemoryFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace strata {
namespace {

// Reads from offset 0 into a buffer 16 bytes larger than the size, so a short count shows the read
// stopped at the end. A failed read shows as <fail> rather than an empty string.
std::string ReadAll(TMemoryFile& file, int32_t id) {
  std::vector<char> buffer(static_cast<size_t>(file.GetSize()) + 16);
  file.SeekTo(id, 0, 0);
  const int64_t n = file.ReadBytes(id, buffer.data(), static_cast<int64_t>(buffer.size()));
  return n < 0 ? "<fail>" : std::string(buffer.data(), static_cast<size_t>(n));
}

TEST(MemoryFileTest, HandlesHaveTheirOwnPositionsAndIdsAreNeverReused) {
  TMemoryFile file("mem.dat", false, false);
  const int32_t a = file.CreateNew();
  const int32_t b = file.OpenHandle();
  // Ids start at 1 and keep counting: the handle opened after a is released gets 3, not a's 1.
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(file.OpenCount, 2);
  ASSERT_EQ(file.WriteBytes(a, "hello world", 11), 11);
  // Origin 1 with offset 0 moves nothing and returns the current position, here the 11 bytes that
  // a just wrote.
  EXPECT_EQ(file.SeekTo(a, 1, 0), 11);
  EXPECT_EQ(file.SeekTo(b, 1, 0), 0);  // b did not move
  char buffer[5];
  EXPECT_EQ(file.ReadBytes(b, buffer, 5), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  file.ReleaseHandle(a);
  EXPECT_EQ(file.FindHandle(a), -1);
  EXPECT_EQ(file.ReadBytes(a, buffer, 5), -1);  // a released id reads nothing
  EXPECT_EQ(file.OpenHandle(), 3);
  file.ReleaseHandle(b);
  file.ReleaseHandle(3);
  EXPECT_EQ(file.OpenCount, 0);
  EXPECT_EQ(file.FindHandle(b), -1);
}

TEST(MemoryFileTest, ReadsAndWritesFollowPositionAndSize) {
  TMemoryFile file("mem.dat", false, false);
  const int32_t id = file.CreateNew();
  ASSERT_EQ(file.WriteBytes(id, "abcdef", 6), 6);
  char buffer[16];
  // Beyond the size and at a negative position nothing is read.
  EXPECT_EQ(file.SeekTo(id, 0, 100), 100);
  // Position 100 is accepted even though it lies past the end of the 6-byte file. Reading there
  // returns 0 bytes, not -1.
  EXPECT_EQ(file.ReadBytes(id, buffer, 4), 0);
  EXPECT_EQ(file.SeekTo(id, 0, 6), 6);
  EXPECT_EQ(file.ReadBytes(id, buffer, 4), 0);
  // A read near the end is cut to the size.
  file.SeekTo(id, 0, 4);
  EXPECT_EQ(file.ReadBytes(id, buffer, 16), 2);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  // Writing past the end leaves zeros in the gap.
  file.SeekTo(id, 0, 10);
  ASSERT_EQ(file.WriteBytes(id, "Z", 1), 1);
  EXPECT_EQ(file.GetSize(), 11);
  // The size becomes position plus length, 10 + 1 = 11, and bytes 6 to 9 read as zeros.
  EXPECT_EQ(ReadAll(file, id), std::string("abcdef\0\0\0\0Z", 11));
  // Seek from the end adds the offset to the size, like the disk.
  EXPECT_EQ(file.SeekTo(id, 2, 0), 11);
  EXPECT_EQ(file.SeekTo(id, 2, -1), 10);
  // Negative positions are refused and leave the position alone.
  EXPECT_EQ(file.SeekTo(id, 0, -1), -1);
  // From position 10, an offset of -11 would give -1, so the seek fails and the next call still
  // reports 10.
  EXPECT_EQ(file.SeekTo(id, 1, -11), -1);
  EXPECT_EQ(file.SeekTo(id, 1, 0), 10);
  // Origins 0, 1 and 2 mean start, current position and end; 7 is refused.
  EXPECT_EQ(file.SeekTo(id, 7, 0), -1);
}

TEST(MemoryFileTest, WritingZeroBytesTruncatesOrExtendsAndNeverShowsOldBytes) {
  TMemoryFile file("mem.dat", false, false);
  const int32_t id = file.CreateNew();
  ASSERT_EQ(file.WriteBytes(id, "0123456789", 10), 10);
  file.SeekTo(id, 0, 4);
  // A zero-length write with a null buffer sets the size to the current position, here cutting 10
  // bytes down to 4.
  EXPECT_EQ(file.WriteBytes(id, nullptr, 0), 0);
  EXPECT_EQ(file.GetSize(), 4);
  EXPECT_EQ(ReadAll(file, id), "0123");
  // Growing again reads zeros where the cut-off bytes were.
  file.SeekTo(id, 0, 8);
  EXPECT_EQ(file.WriteBytes(id, nullptr, 0), 0);
  EXPECT_EQ(file.GetSize(), 8);
  EXPECT_EQ(ReadAll(file, id), std::string("0123\0\0\0\0", 8));
  file.SeekTo(id, 0, 0);
  EXPECT_EQ(file.WriteBytes(id, nullptr, 0), 0);
  EXPECT_EQ(file.GetSize(), 0);
  // CreateNew empties the file and adds a handle.
  ASSERT_EQ(file.WriteBytes(id, "abc", 3), 3);
  // CreateNew on an open file empties it and returns a new id, so OpenCount goes from 1 to 2 and
  // the old handle sees the empty file too.
  const int32_t fresh = file.CreateNew();
  EXPECT_EQ(file.GetSize(), 0);
  EXPECT_EQ(file.OpenCount, 2);
  EXPECT_EQ(ReadAll(file, fresh), "");
}

TEST(MemoryFileTest, RefusesWritesBeyondItsCapacityInsteadOfOverflowing) {
  TMemoryFile file("mem.dat", false, false);
  const int32_t id = file.CreateNew();
  // Seeking to 1 << 32 is accepted, but any write there fails with -1, even a zero-length resize,
  // and the size stays 0.
  ASSERT_EQ(file.SeekTo(id, 0, int64_t{1} << 32), int64_t{1} << 32);
  EXPECT_EQ(file.WriteBytes(id, "x", 1), -1);
  EXPECT_EQ(file.WriteBytes(id, nullptr, 0), -1);
  EXPECT_EQ(file.GetSize(), 0);
  file.SeekTo(id, 0, 0);
  // A negative length is refused as well.
  EXPECT_EQ(file.WriteBytes(id, "x", -1), -1);
  EXPECT_EQ(file.GetSize(), 0);
}

// One lock or unlock step. The length counts bytes from the offset, so [10,19] is length 10 at
// offset 10.
struct LockCase {
  const char* name;
  int64_t length;
  int64_t offset;
  bool lock;  // false: unlock
  bool expected;
};

// Ranges are inclusive and may touch but not overlap. An unlock must name exactly the length and
// first byte of a held lock. Two bytes from INT64_MAX would run past the largest offset and are
// refused. After [10,19] is released, [9,9] and [20,20] remain, which is why [15,24] still fails
// and [11,19] succeeds.
TEST(MemoryFileTest, ByteRangeLocksRefuseAnyOverlap) {
  TMemoryFile file("mem.dat", false, false);
  file.CreateNew();
  // Applied in order to one file.
  const LockCase steps[] = {
      {"lock [10,19]", 10, 10, true, true},
      {"overlap at the end [15,24]", 10, 15, true, false},
      {"overlap at the start [5,10]", 6, 5, true, false},
      {"inside [12,13]", 2, 12, true, false},
      {"around [0,30]", 31, 0, true, false},
      {"same range again", 10, 10, true, false},
      {"adjacent after [20,20]", 1, 20, true, true},
      {"adjacent before [9,9]", 1, 9, true, true},
      {"empty range", 0, 40, true, false},
      {"negative offset", 1, -1, true, false},
      {"range past the largest offset", 2, INT64_MAX, true, false},
      {"unlock with another length", 5, 10, false, false},
      {"unlock with another first byte", 9, 11, false, false},
      {"unlock [10,19]", 10, 10, false, true},
      {"unlock it twice", 10, 10, false, false},
      {"now [15,24] overlaps only [20,20]", 10, 15, true, false},
      {"[11,19] is free", 9, 11, true, true},
      {"high region", 65536, 4294901759, true, true},
      {"read slot inside it", 1, 4294967294, true, false},
  };
  for (const LockCase& s : steps) {
    const bool result =
        s.lock ? file.LockBytes(s.length, s.offset) : file.UnlockBytes(s.length, s.offset);
    EXPECT_EQ(result, s.expected) << s.name;
  }
}

// Renaming changes only FileName. Removing and flushing report success, and the contents stay
// readable through the open handle.
TEST(MemoryFileTest, RenameOnlyChangesTheNameAndRemoveAndFlushSucceed) {
  TMemoryFile file("a.dat", false, false);
  const int32_t id = file.CreateNew();
  ASSERT_EQ(file.WriteBytes(id, "keep", 4), 4);
  EXPECT_EQ(file.RenameTo("b.dat"), 0);
  EXPECT_EQ(file.FileName, "b.dat");
  EXPECT_EQ(file.RemoveFile(), 0);
  EXPECT_TRUE(file.Flush());
  EXPECT_EQ(ReadAll(file, id), "keep");
}

}  // namespace
}  // namespace strata
