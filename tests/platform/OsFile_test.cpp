/*
 * Exercises the OsFile layer inside a temporary folder: file names are resolved in any letter
 * case, failures come back as negated errno values, and plain and positioned transfers, seeks and
 * sizes behave as expected. The read-only attribute maps to the write permission bits, and two
 * names of one file share one identity. Locks are tested within one open, where ranges never
 * refuse each other, and across processes through TForkedChild, where sharing modes and byte
 * ranges do. Each test opens its own handles and closes them before it ends, so the tests do not
 * depend on each other.
 */
#include "platform/OsFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/ForkedChild.h"
#include "support/TempFolder.h"

namespace strata {
namespace {

using strata_test::TForkedChild;

// Failures come back as the negated errno, so a sharing or guard conflict shows up as exactly this
// value.
constexpr int32_t kAccessDenied = -EACCES;

// The fixture gives each test a fresh temporary folder, and SetUp stops the test if the folder
// could not be made; the helpers only build paths or write and read whole files there.
class OsFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.Created()); }

  std::string PathOf(const std::string& name) const { return folder_ / name; }
  void WriteText(const std::string& name, const std::string& text) const {
    strata_test::WriteFile(PathOf(name), text);
  }
  std::string ReadText(const std::string& name) const {
    return strata_test::ReadFile(PathOf(name));
  }

  strata_test::TTempFolder folder_{"osfile_test_"};
};

// Resolution order: an exact match first, then a variant that differs only in case, and otherwise
// the asked name unchanged.
TEST_F(OsFileTest, ResolvesNamesInAnyLetterCase) {
  WriteText("uwi.dat", "x");
  EXPECT_EQ(OsResolveFileName(PathOf("UWI.DAT")), PathOf("uwi.dat"));
  EXPECT_EQ(OsResolveFileName(PathOf("Uwi.Dat")), PathOf("uwi.dat"));
  EXPECT_EQ(OsResolveFileName(PathOf("uwi.dat")), PathOf("uwi.dat"));
  // Not there in any case: the name stays as asked.
  EXPECT_EQ(OsResolveFileName(PathOf("WELL.DAT")), PathOf("WELL.DAT"));
  // An exact match wins over a case variant.
  WriteText("UWI.DAT", "y");
  EXPECT_EQ(OsResolveFileName(PathOf("UWI.DAT")), PathOf("UWI.DAT"));
  EXPECT_TRUE(OsFileExists(PathOf("uWi.dAt")));
  EXPECT_FALSE(OsFileExists(PathOf("uwi.idx")));
}

TEST_F(OsFileTest, OpensACaseVariantAndCreatesWithTheAskedCase) {
  WriteText("uwi.dat", "old");
  // The arguments after the path are read-write and exclusive, the same order the child in the
  // sharing test uses.
  const int32_t fd = OsOpenFile(PathOf("UWI.DAT"), true, false);
  ASSERT_GE(fd, 0);
  char buffer[3];
  EXPECT_EQ(OsReadFile(fd, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "old");
  OsCloseFile(fd);

  // A new file takes the asked case ...
  const int32_t created = OsCreateFile(PathOf("Well.DAT"));
  ASSERT_GE(created, 0);
  OsCloseFile(created);
  EXPECT_TRUE(std::filesystem::exists(PathOf("Well.DAT")));

  // ... but never lands beside a file whose name differs only in case: the
  // existing file is truncated instead.
  const int32_t again = OsCreateFile(PathOf("UWI.DAT"));
  ASSERT_GE(again, 0);
  OsCloseFile(again);
  // This only fails when both spellings exist as two distinct files.
  EXPECT_FALSE(std::filesystem::exists(PathOf("UWI.DAT")) &&
               std::filesystem::exists(PathOf("uwi.dat")) &&
               !std::filesystem::equivalent(PathOf("UWI.DAT"), PathOf("uwi.dat")));
  EXPECT_EQ(ReadText("uwi.dat"), "");
}

// A missing folder on the path also gives ENOENT, while opening a directory gives the access error
// and OsFileExists does not count a directory as a file.
TEST_F(OsFileTest, OpenFailuresCarryTheOsError) {
  EXPECT_EQ(OsOpenFile(PathOf("missing.dat"), false, false), -ENOENT);
  EXPECT_EQ(OsOpenFile(PathOf("nofolder/missing.dat"), false, false), -ENOENT);
  std::filesystem::create_directory(PathOf("folder.dat"));
  EXPECT_EQ(OsOpenFile(PathOf("folder.dat"), false, false), kAccessDenied);
  EXPECT_FALSE(OsFileExists(PathOf("folder.dat")));
  EXPECT_EQ(OsCreateFile(PathOf("nofolder/new.dat")), -ENOENT);
}

TEST_F(OsFileTest, TransfersSeeksAndSetsTheEndOfFile) {
  const int32_t fd = OsCreateFile(PathOf("t.dat"));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(OsWriteFile(fd, "abcdefgh", 8), 8);
  EXPECT_EQ(OsHandleSize(fd), 8);
  // The second argument picks the origin (0 start, 1 current, 2 end): start+3 gives 3, current+2
  // gives 5, end+0 gives 8, start+5 gives 5, and SetEndOfFile then cuts the file to 5 bytes.
  EXPECT_EQ(OsSeekFile(fd, 0, 3), 3);
  EXPECT_EQ(OsSeekFile(fd, 1, 2), 5);
  EXPECT_EQ(OsSeekFile(fd, 2, 0), 8);
  EXPECT_EQ(OsSeekFile(fd, 0, 5), 5);
  EXPECT_TRUE(OsSetEndOfFile(fd));
  EXPECT_EQ(OsHandleSize(fd), 5);
  EXPECT_EQ(OsSeekFile(fd, 0, 0), 0);
  char buffer[16];
  EXPECT_EQ(OsReadFile(fd, buffer, 16), 5);  // short only at the end
  // A resulting position below zero is refused with -1.
  EXPECT_EQ(OsSeekFile(fd, 0, -1), -1);
  // Positions beyond 4 GiB are fine (sparse).
  EXPECT_EQ(OsSeekFile(fd, 0, int64_t{5} << 30), int64_t{5} << 30);
  EXPECT_TRUE(OsFlushFile(fd));
  EXPECT_TRUE(OsHandleWritable(fd));
  OsCloseFile(fd);
}

// The last argument of the positioned calls is the file offset: "abcdefgh" with "XY" at offset 3
// becomes "abcXYfgh", so 4 bytes from offset 2 read "cXYf", and 16 bytes from offset 6 return only
// "gh".
TEST_F(OsFileTest, PositionedTransfersLeaveTheHandlesPositionAlone) {
  const int32_t fd = OsCreateFile(PathOf("at.dat"));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(OsWriteFileAt(fd, "abcdefgh", 8, 0), 8);
  EXPECT_EQ(OsWriteFileAt(fd, "XY", 2, 3), 2);
  // Seeking by 0 from the current position reports the position without moving it, and the result
  // 0 proves the writes left it where it was.
  EXPECT_EQ(OsSeekFile(fd, 1, 0), 0);  // never moved
  char buffer[16] = {};
  EXPECT_EQ(OsReadFileAt(fd, buffer, 4, 2), 4);
  EXPECT_EQ(std::string(buffer, 4), "cXYf");
  EXPECT_EQ(OsReadFileAt(fd, buffer, 16, 6), 2);  // short only at the end
  EXPECT_EQ(OsReadFileAt(fd, buffer, 4, 8), 0);
  // Writing past the end extends the file with zeros.
  EXPECT_EQ(OsWriteFileAt(fd, "z", 1, 10), 1);
  EXPECT_EQ(OsHandleSize(fd), 11);
  EXPECT_EQ(OsReadFileAt(fd, buffer, 3, 8), 3);
  EXPECT_EQ(std::string(buffer, 3), std::string("\0\0z", 3));
  EXPECT_TRUE(OsSetFileSize(fd, 5));
  EXPECT_EQ(OsHandleSize(fd), 5);
  EXPECT_EQ(OsSeekFile(fd, 1, 0), 0);
  // Negative offsets and sizes are refused with EINVAL.
  errno = 0;
  EXPECT_EQ(OsReadFileAt(fd, buffer, 1, -1), -1);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(OsWriteFileAt(fd, "a", 1, -1), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_FALSE(OsSetFileSize(fd, -1));
  EXPECT_EQ(OsHandleSize(fd), 5);
  OsCloseFile(fd);
}

TEST_F(OsFileTest, LargeWritesArriveWholeAndInOrder) {
  // Large writes go to the kernel in pieces; every byte must land where the
  // one call put it, after what was there.
  const int32_t fd = OsCreateFile(PathOf("big.dat"));
  ASSERT_GE(fd, 0);
  std::vector<uint8_t> data(300 * 1024 + 7);
  // Each byte depends on its index in a way that does not simply repeat every 256 bytes, so a
  // piece written at the wrong offset, or written twice, makes the comparison fail.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
  // The head makes the block start at offset 4, so the position afterwards must be 4 + size.
  EXPECT_EQ(OsWriteFile(fd, "head", 4), 4);
  const auto size = static_cast<int64_t>(data.size());
  EXPECT_EQ(OsWriteFile(fd, data.data(), size), size);
  EXPECT_EQ(OsSeekFile(fd, 1, 0), 4 + size);
  EXPECT_EQ(OsSeekFile(fd, 0, 4), 4);
  std::vector<uint8_t> back(data.size());
  EXPECT_EQ(OsReadFile(fd, back.data(), size), size);
  EXPECT_EQ(data, back);
  // The same through positioned transfers, which leave the position alone.
  EXPECT_EQ(OsWriteFileAt(fd, data.data(), size, 1), size);
  EXPECT_EQ(OsSeekFile(fd, 1, 0), 4 + size);
  std::vector<uint8_t> at(data.size());
  EXPECT_EQ(OsReadFileAt(fd, at.data(), size, 1), size);
  EXPECT_EQ(data, at);
  OsCloseFile(fd);
}

TEST_F(OsFileTest, ReadOnlyAttributeIsTheMissingOwnerWritePermission) {
  WriteText("ro.dat", "data");
  // The flag starts out true, so reading false proves that the call wrote it; the upper-case name
  // also checks that names are resolved.
  bool read_only = true;
  ASSERT_EQ(OsGetReadOnlyAttribute(PathOf("RO.DAT"), read_only), 0);
  EXPECT_FALSE(read_only);
  ASSERT_EQ(OsSetReadOnlyAttribute(PathOf("ro.dat"), true), 0);
  ASSERT_EQ(OsGetReadOnlyAttribute(PathOf("ro.dat"), read_only), 0);
  EXPECT_TRUE(read_only);
  struct stat st {};
  ASSERT_EQ(stat(PathOf("ro.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH), 0u);
  ASSERT_EQ(OsSetReadOnlyAttribute(PathOf("ro.dat"), false), 0);
  ASSERT_EQ(OsGetReadOnlyAttribute(PathOf("ro.dat"), read_only), 0);
  EXPECT_FALSE(read_only);
  EXPECT_EQ(OsGetReadOnlyAttribute(PathOf("none.dat"), read_only), -ENOENT);
}

TEST_F(OsFileTest, IdentityIsSharedByTwoNamesOfOneFile) {
  WriteText("a.dat", "a");
  WriteText("b.dat", "b");
  // link() makes a second name for the same inode; the upper-case lookup of "a.dat" must give the
  // same identity as the link.
  ASSERT_EQ(link(PathOf("a.dat").c_str(), PathOf("link.dat").c_str()), 0);
  const auto a = OsFileIdentity(PathOf("A.DAT"));
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(OsFileIdentity(PathOf("link.dat")), a);
  EXPECT_NE(OsFileIdentity(PathOf("b.dat")), a);
  const int32_t fd = OsOpenFile(PathOf("link.dat"), false, false);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(OsHandleIdentity(fd), a);
  // The handle was opened without read-write, so it does not report as writable.
  EXPECT_FALSE(OsHandleWritable(fd));
  OsCloseFile(fd);
}

TEST_F(OsFileTest, MoveNeverReplacesAnotherFile) {
  WriteText("from.dat", "from");
  WriteText("to.dat", "to");
  // The target differs from "to.dat" only in case, so the move is refused and both files keep
  // their contents.
  EXPECT_LT(OsMoveFile(PathOf("from.dat"), PathOf("TO.DAT")), 0);
  EXPECT_EQ(ReadText("to.dat"), "to");
  EXPECT_EQ(ReadText("from.dat"), "from");
  // Changing only the letter case of the same file is allowed.
  EXPECT_EQ(OsMoveFile(PathOf("from.dat"), PathOf("FROM.DAT")), 0);
  EXPECT_EQ(ReadText("FROM.DAT"), "from");
  // "from.dat" no longer exists with that spelling, so the source is found as "FROM.DAT".
  EXPECT_EQ(OsMoveFile(PathOf("from.dat"), PathOf("new.dat")), 0);  // any case finds it
  EXPECT_EQ(ReadText("new.dat"), "from");
  EXPECT_EQ(OsMoveFile(PathOf("gone.dat"), PathOf("x.dat")), -ENOENT);
  EXPECT_EQ(OsDeleteFile(PathOf("NEW.DAT")), 0);
  EXPECT_FALSE(std::filesystem::exists(PathOf("new.dat")));
  EXPECT_EQ(OsDeleteFile(PathOf("new.dat")), -ENOENT);
}

TEST_F(OsFileTest, LocksThroughOneDescriptionNeverRefuseEachOther) {
  // This is why the engine keeps its own lock list per shared file.
  const int32_t fd = OsCreateFile(PathOf("l.dat"));
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(OsLockRange(fd, 10, 10));
  // Both overlapping locks succeed through the same descriptor, and one unlock of [10, 24] covers
  // both.
  EXPECT_TRUE(OsLockRange(fd, 15, 10));
  EXPECT_TRUE(OsUnlockRange(fd, 10, 15));
  EXPECT_FALSE(OsLockRange(fd, -1, 1));
  EXPECT_FALSE(OsLockRange(fd, 0, 0));
  // Ranges reaching the sharing bytes would undo this open's sharing locks.
  constexpr int64_t kShareBytes = int64_t{1} << 33;
  EXPECT_FALSE(OsLockRange(fd, 0, INT64_MAX));
  EXPECT_FALSE(OsLockRange(fd, kShareBytes + 1, 1));
  EXPECT_FALSE(OsUnlockRange(fd, kShareBytes - 1, 2));
  EXPECT_TRUE(OsLockRange(fd, kShareBytes - 1, 1));
  EXPECT_TRUE(OsLockRange(fd, kShareBytes + 2, 1));
  OsCloseFile(fd);
  // The sharing locks are intact: an exclusive open elsewhere is still refused
  // while this file is open.
  const int32_t shared = OsOpenFile(PathOf("l.dat"), true, false);
  ASSERT_GE(shared, 0);
  // Unlocking a range that covers the sharing bytes is refused even on a fresh open.
  EXPECT_FALSE(OsUnlockRange(shared, 0, INT64_MAX));
  // Another open description in the same process still meets the sharing locks and gets the access
  // error.
  EXPECT_EQ(OsOpenFile(PathOf("l.dat"), true, true), kAccessDenied);
  OsCloseFile(shared);
}

// A refused lock and a failed lock call are told apart by the error.
TEST_F(OsFileTest, LockCallsTellARefusalFromAFailure) {
  WriteText("r.dat", "");
  // Two separate opens in one process hold separate open file descriptions, so their locks
  // conflict just as they would between processes.
  const int32_t fd = OsOpenFile(PathOf("r.dat"), true, false);
  const int32_t other = OsOpenFile(PathOf("r.dat"), true, false);
  ASSERT_GE(fd, 0);
  ASSERT_GE(other, 0);
  ASSERT_TRUE(OsLockRange(fd, 10, 1));
  EXPECT_FALSE(OsLockRange(other, 10, 1));
  EXPECT_TRUE(OsLockRefused(LastOSError()));
  EXPECT_FALSE(OsLockRange(other, -1, 1));
  EXPECT_EQ(LastOSError(), EINVAL);
  EXPECT_FALSE(OsLockRefused(EINVAL));
  // An O_PATH descriptor cannot carry locks, so the call fails with EBADF, which does not count as
  // a refusal.
  const int path_only = open(PathOf("r.dat").c_str(), O_PATH | O_CLOEXEC);
  ASSERT_GE(path_only, 0);
  EXPECT_FALSE(OsLockRange(path_only, 20, 1));
  EXPECT_EQ(LastOSError(), EBADF);
  close(path_only);
  OsCloseFile(other);
  OsCloseFile(fd);
}

// A guard range locked by another program (a plain lock, without this
// module's sharing bytes) keeps a file from being truncated, deleted or moved.
TEST_F(OsFileTest, GuardRangesKeepFilesThatOthersLockedInPlace) {
  WriteText("g.dat", "contents");
  // The guard is one byte at offset 4294967295, which lies far beyond the file contents.
  const TOsByteRange guard{4294967295, 1};
  const int holder = open(PathOf("g.dat").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = guard.Offset;
  lock.l_len = guard.Length;
  // The holder takes a plain open-file-description write lock on the guard byte, without any of
  // this module's sharing bytes.
  ASSERT_EQ(fcntl(holder, F_OFD_SETLK, &lock), 0);

  EXPECT_EQ(OsCreateFile(PathOf("g.dat"), guard), kAccessDenied);
  EXPECT_EQ(OsDeleteFile(PathOf("g.dat"), guard), kAccessDenied);
  EXPECT_EQ(OsMoveFile(PathOf("g.dat"), PathOf("h.dat"), guard), kAccessDenied);
  EXPECT_EQ(ReadText("g.dat"), "contents");
  // Another range is no obstacle; the guard stays with the created handle.
  const int32_t created = OsCreateFile(PathOf("g.dat"), TOsByteRange{4294967294, 1});
  ASSERT_GE(created, 0);
  EXPECT_EQ(ReadText("g.dat"), "");
  lock.l_start = 4294967294;
  EXPECT_NE(fcntl(holder, F_OFD_SETLK, &lock), 0);
  OsCloseFile(created);
  close(holder);
  // Once both handles are closed, nothing holds the guard byte and the delete goes through.
  EXPECT_EQ(OsDeleteFile(PathOf("g.dat"), guard), 0);
}

// Sharing and byte-range locks between two processes. The parent opens (or
// locks), the child tries and reports; messages: 'r' ready, 'y'/'n' result.
struct SharingCase {
  const char* name;
  bool parent_exclusive;
  bool parent_read_write;
  bool child_exclusive;
  bool child_read_write;
  bool child_allowed;
};

class OsFileSharingTest : public OsFileTest, public ::testing::WithParamInterface<SharingCase> {};

TEST_P(OsFileSharingTest, ExclusiveOpensRefuseOtherProcesses) {
  const SharingCase c = GetParam();
  WriteText("s.dat", "shared");
  const std::string path = PathOf("s.dat");
  // The child waits for 'o' so that it only tries to open after the parent holds the file; it
  // returns 2 on any other message and sends 'e' for errors other than the access error, which
  // fails the check.
  TForkedChild child([&](TForkedChild::TChannel& channel) {
    if (channel.Receive() != 'o') return 2;
    const int32_t fd = OsOpenFile(path, c.child_read_write, c.child_exclusive);
    channel.Send(fd >= 0 ? 'y' : (fd == kAccessDenied ? 'n' : 'e'));
    if (fd >= 0) OsCloseFile(fd);
    return 0;
  });
  ASSERT_TRUE(child.Started());
  const int32_t fd = OsOpenFile(path, c.parent_read_write, c.parent_exclusive);
  ASSERT_GE(fd, 0);
  child.Send('o');
  EXPECT_EQ(child.Receive(), c.child_allowed ? 'y' : 'n');
  EXPECT_EQ(child.Wait(), 0);
  OsCloseFile(fd);
  // Once the parent has closed, anything goes again.
  const int32_t later = OsOpenFile(path, true, true);
  EXPECT_GE(later, 0);
  OsCloseFile(later);
}

// In these cases the child's open succeeds only when neither side asks for exclusive access,
// whatever the read-write modes are.
INSTANTIATE_TEST_SUITE_P(
    Cases, OsFileSharingTest,
    ::testing::Values(SharingCase{"SharedThenShared", false, true, false, true, true},
                      SharingCase{"SharedThenExclusive", false, true, true, true, false},
                      SharingCase{"ExclusiveThenShared", true, true, false, true, false},
                      SharingCase{"ExclusiveThenExclusive", true, true, true, true, false},
                      SharingCase{"ReadOnlyExclusiveThenShared", true, false, false, false, false},
                      SharingCase{"SharedThenReadOnlyExclusive", false, false, true, false, false},
                      SharingCase{"ReadOnlySharedThenShared", false, false, false, true, true}),
    [](const ::testing::TestParamInfo<SharingCase>& info) { return info.param.name; });

// The parent holds only a plain shared read-only open, yet the child's create, delete and move
// must each fail with the access error and leave the contents intact.
TEST_F(OsFileTest, CreatingAFileAnotherProcessHoldsLeavesItAlone) {
  WriteText("held.dat", "keep me");
  const std::string path = PathOf("held.dat");
  TForkedChild child([&](TForkedChild::TChannel& channel) {
    if (channel.Receive() != 'c') return 2;
    const int32_t created = OsCreateFile(path);
    const int32_t removed = OsDeleteFile(path);
    const int32_t moved = OsMoveFile(path, path + ".moved");
    channel.Send(
        created == kAccessDenied && removed == kAccessDenied && moved == kAccessDenied ? 'y' : 'n');
    return 0;
  });
  ASSERT_TRUE(child.Started());
  const int32_t fd = OsOpenFile(path, false, false);
  ASSERT_GE(fd, 0);
  child.Send('c');
  EXPECT_EQ(child.Receive(), 'y');
  EXPECT_EQ(child.Wait(), 0);
  OsCloseFile(fd);
  EXPECT_EQ(ReadText("held.dat"), "keep me");
}

TEST_F(OsFileTest, ByteRangeLocksRefuseOverlapsOfOtherProcesses) {
  WriteText("locks.dat", "");
  const std::string path = PathOf("locks.dat");
  constexpr int64_t kHigh = 4294967295;  // a lock byte far beyond the contents
  // The child opens the file before waiting, so the 3 it returns on failure separates an open
  // problem from a lock refusal.
  TForkedChild child([&](TForkedChild::TChannel& channel) {
    const int32_t fd = OsOpenFile(path, true, false);
    if (fd < 0) return 3;
    if (channel.Receive() != 'l') return 2;
    std::string answers;
    answers += OsLockRange(fd, kHigh, 1) ? 'y' : 'n';      // same byte
    // The parent holds bytes 10 to 19, so a range starting at 15 overlaps them and one starting at
    // 20 only touches the edge.
    answers += OsLockRange(fd, 15, 10) ? 'y' : 'n';        // overlaps [10, 19]
    answers += OsLockRange(fd, 20, 5) ? 'y' : 'n';         // next to it
    answers += OsLockRange(fd, kHigh - 1, 1) ? 'y' : 'n';  // next to the high byte
    for (char a : answers) channel.Send(a);
    if (channel.Receive() != 'u') return 2;
    channel.Send(OsLockRange(fd, kHigh, 1) && OsLockRange(fd, 10, 5) ? 'y' : 'n');
    OsCloseFile(fd);
    return 0;
  });
  ASSERT_TRUE(child.Started());
  const int32_t fd = OsOpenFile(path, true, false);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(OsLockRange(fd, kHigh, 1));
  ASSERT_TRUE(OsLockRange(fd, 10, 10));
  child.Send('l');
  std::string answers;
  for (int i = 0; i < 4; ++i) answers += child.Receive();
  // Only exact or overlapping ranges are refused: "n" for kHigh and [15, 24], "y" for [20, 24] and
  // kHigh - 1.
  EXPECT_EQ(answers, "nnyy");
  ASSERT_TRUE(OsUnlockRange(fd, kHigh, 1));
  ASSERT_TRUE(OsUnlockRange(fd, 10, 10));
  child.Send('u');
  // After the parent unlocks, the child can take kHigh and [10, 14], which were refused before.
  EXPECT_EQ(child.Receive(), 'y');
  EXPECT_EQ(child.Wait(), 0);
  OsCloseFile(fd);
}

TEST_F(OsFileTest, ReadOnlyHandlesTakeSharedLocksThatStillKeepWritersOut) {
  WriteText("ro_locks.dat", "");
  const std::string path = PathOf("ro_locks.dat");
  TForkedChild child([&](TForkedChild::TChannel& channel) {
    const int32_t rw = OsOpenFile(path, true, false);
    if (rw < 0) return 3;
    if (channel.Receive() != 'l') return 2;
    channel.Send(OsLockRange(rw, 100, 1) ? 'y' : 'n');
    OsCloseFile(rw);
    return 0;
  });
  ASSERT_TRUE(child.Started());
  const int32_t ro = OsOpenFile(path, false, false);
  ASSERT_GE(ro, 0);
  // On a read-only handle the lock is a shared one, yet a read-write handle in the other process
  // is still refused on that byte.
  ASSERT_TRUE(OsLockRange(ro, 100, 1));
  child.Send('l');
  EXPECT_EQ(child.Receive(), 'n');
  EXPECT_EQ(child.Wait(), 0);
  OsCloseFile(ro);
}

}  // namespace
}  // namespace strata
