/*
 * Tests TFileHandler on disk and memory files through the process-wide FileList, where every
 * handler opening one file, whether under another letter case, a hard link or a path with "./", is
 * attached to one shared file that counts opens and holds read-only state and byte-range locks,
 * while each handler keeps its own HandleId. The cases cover exclusive and refused opens,
 * read-only attributes, seeks, short and failed I/O, create, rename and delete while open, the
 * lifetimes of memory and temporary files, and locks within the process and against a forked
 * child. The fixture requires FileList to be empty after every test.
 */
#include "engine/files/FileHandler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/files/AbstractFile.h"
#include "engine/files/FileList.h"
#include "engine/files/PhysicalFile.h"
#include "platform/OsFile.h"
#include "support/EngineErrorCode.h"
#include "support/ForkedChild.h"
#include "support/TempFolder.h"

namespace strata {
namespace {

using strata_test::TForkedChild;

using strata_test::CodeOf;

class FileHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.Created()); }
  // A file still listed here means some handler or memory file kept it alive past the test.
  void TearDown() override { EXPECT_EQ(FileList().Count(), 0u) << "a file stayed listed"; }

  std::string PathOf(const std::string& name) const { return folder_ / name; }
  void WriteDisk(const std::string& name, const std::string& text) const {
    strata_test::WriteFile(PathOf(name), text);
  }
  std::string ReadDisk(const std::string& name) const {
    return strata_test::ReadFile(PathOf(name));
  }
  static void Write(TFileHandler& file, int64_t offset, const std::string& text) {
    TFileGuard guard(file);
    file.SeekTo(SEEK_FROM_START, offset);
    file.WriteBytes(text.data(), static_cast<int64_t>(text.size()));
  }
  static std::string Read(TFileHandler& file, int64_t offset, int64_t count) {
    TFileGuard guard(file);
    std::string text(static_cast<size_t>(count), '\0');
    file.SeekTo(SEEK_FROM_START, offset);
    // With the third argument true a short read returns the count read instead of raising, and the
    // string is cut to that count.
    text.resize(static_cast<size_t>(file.ReadBytes(text.data(), count, true)));
    return text;
  }
  static void Prepare(TFileHandler& file, const std::string& name, bool in_memory = false,
                      bool exclusive = false) {
    // Only sets the fields Open and CreateNew read; nothing is opened here.
    file.FileName = name;
    file.InMemory = in_memory;
    file.Exclusive = exclusive;
  }

  strata_test::TTempFolder folder_{"filehandler_test_"};
};

TEST_F(FileHandlerTest, TwoHandlersShareOneFileAndOneOsHandle) {
  WriteDisk("uwi.dat", "0123456789");
  TFileHandler a;
  TFileHandler b;
  Prepare(a, PathOf("uwi.dat"));
  // The name differs only in letter case, yet it resolves to the same file.
  Prepare(b, PathOf("UWI.DAT"));  // another case, same file
  a.Open();
  b.Open();
  EXPECT_EQ(a.SharedFile, b.SharedFile);
  EXPECT_NE(a.HandleId, b.HandleId);
  EXPECT_EQ(FileList().Count(), 1u);
  // One count per open handler on the shared file.
  EXPECT_EQ(a.SharedFile->OpenCount, 2);
  EXPECT_EQ(a.GetFileSize(), 10);
  Write(a, 2, "AB");
  // The write at offset 2 through a is read back through b because both go through the one shared
  // file: "01", then "AB", then "4".
  EXPECT_EQ(Read(b, 0, 5), "01AB4");
  a.Close();
  EXPECT_FALSE(a.IsOpen);
  EXPECT_EQ(a.HandleId, 0);
  EXPECT_EQ(Read(b, 0, 4), "01AB");  // the other handler keeps working
  b.Close();
  // The shared file leaves the list when its last handler closes.
  EXPECT_EQ(FileList().Count(), 0u);
}

TEST_F(FileHandlerTest, TwoNamesOfOneFileFindOneSharedFile) {
  WriteDisk("a.dat", "x");
  ASSERT_EQ(link(PathOf("a.dat").c_str(), PathOf("b.dat").c_str()), 0);
  TFileHandler a;
  TFileHandler b;
  Prepare(a, PathOf("a.dat"));
  // A hard link reached through a path with "/./" still resolves to the shared file of a.dat.
  Prepare(b, folder_.Path() + "/./b.dat");
  a.Open();
  b.Open();
  EXPECT_EQ(a.SharedFile, b.SharedFile);
  // ... so exclusivity holds whatever the name.
  TFileHandler c;
  Prepare(c, PathOf("B.DAT"), false, true);
  EXPECT_EQ(CodeOf([&] { c.Open(); }), STRATA_OSEACCES);
}

TEST_F(FileHandlerTest, FoldersWhoseNamesDifferInCaseHoldDifferentFiles) {
  std::filesystem::create_directory(PathOf("DB"));
  std::filesystem::create_directory(PathOf("db"));
  WriteDisk("DB/well.dat", "upper");
  WriteDisk("db/well.dat", "lower");
  TFileHandler upper;
  TFileHandler lower;
  // Both names differ in case from the files on disk; the two exclusive opens and the distinct
  // reads below show that DB and db were still kept apart.
  Prepare(upper, PathOf("DB/WELL.DAT"), false, true);
  Prepare(lower, PathOf("db/WELL.DAT"), false, true);
  upper.Open();
  lower.Open();  // exclusive both: they must not be taken for one file
  EXPECT_NE(upper.SharedFile, lower.SharedFile);
  EXPECT_EQ(Read(upper, 0, 5), "upper");
  EXPECT_EQ(Read(lower, 0, 5), "lower");
}

TEST_F(FileHandlerTest, ExclusiveOpensWithinTheProcess) {
  WriteDisk("t.dat", "x");
  struct Case {
    const char* name;
    bool first_exclusive;
    bool second_exclusive;
    TEngineErrorCode expected;
  };
  const Case cases[] = {
      {"shared then shared", false, false, STRATA_NONE},
      {"shared then exclusive", false, true, STRATA_OSEACCES},
      {"exclusive then shared", true, false, STRATA_OSEACCES},
      {"exclusive then exclusive", true, true, STRATA_OSEACCES},
  };
  // Only two shared opens coexist; an exclusive open on either side refuses the other, and the
  // refused handler stays closed.
  for (const Case& c : cases) {
    TFileHandler first;
    TFileHandler second;
    Prepare(first, PathOf("t.dat"), false, c.first_exclusive);
    Prepare(second, PathOf("t.dat"), false, c.second_exclusive);
    first.Open();
    EXPECT_EQ(CodeOf([&] { second.Open(); }), c.expected) << c.name;
    EXPECT_EQ(second.IsOpen, c.expected == STRATA_NONE) << c.name;
  }
}

TEST_F(FileHandlerTest, OpenFailuresNameTheFile) {
  TFileHandler missing;
  Prepare(missing, PathOf("missing.dat"));
  try {
    missing.Open();
    FAIL() << "opened a missing file";
  } catch (const EStrataEngineError& e) {
    EXPECT_EQ(e.ErrorCode, STRATA_OSENOENT);
    // The error carries the path as TableName and inside its message text.
    EXPECT_EQ(e.TableName, PathOf("missing.dat"));
    EXPECT_EQ(e.MessageText, "Table '" + PathOf("missing.dat") + "' does not exist");
  }
  EXPECT_FALSE(missing.IsOpen);
  // An in-memory file must have been created first.
  TFileHandler memory;
  Prepare(memory, "never.dat", true);
  EXPECT_EQ(CodeOf([&] { memory.Open(); }), STRATA_OSENOENT);
  bool read_only = false;
  bool by_attribute = false;
  TAbstractFile* file = nullptr;
  // AttachFile reports the failure as a negative error code in its return value instead of
  // raising.
  EXPECT_EQ(FileList().AttachFile("never.dat", {.InMemory = true}, read_only, by_attribute, file),
            -static_cast<int32_t>(STRATA_OSENOENT));
}

TEST_F(FileHandlerTest, ReadOnlyAttributeWinsOverAReadWriteRequest) {
  WriteDisk("ro.dat", "data");
  ASSERT_EQ(OsSetReadOnlyAttribute(PathOf("ro.dat"), true), 0);
  TFileHandler file;
  Prepare(file, PathOf("ro.dat"));
  // A read-write request, which Open downgrades because the file carries the read-only attribute.
  file.ReadOnly = false;
  file.Open();
  EXPECT_TRUE(file.ReadOnly);
  EXPECT_TRUE(file.ReadOnlyByAttribute);
  EXPECT_EQ(Read(file, 0, 4), "data");
  // Writes through a read-only handle fail.
  EXPECT_EQ(CodeOf([&] { Write(file, 0, "x"); }), STRATA_WRITEERR);
  // A second handler gets the shared file's state.
  TFileHandler second;
  Prepare(second, PathOf("ro.dat"));
  // Prepare leaves ReadOnly alone, yet the second handler still comes up read-only from the shared
  // file.
  second.Open();
  EXPECT_TRUE(second.ReadOnly);
  EXPECT_TRUE(second.ReadOnlyByAttribute);
  second.Close();
  file.Close();
  ASSERT_EQ(OsSetReadOnlyAttribute(PathOf("ro.dat"), false), 0);
  // The Open above set ReadOnly to true, so it is reset to ask for read-write again.
  file.ReadOnly = false;
  file.Open();
  EXPECT_FALSE(file.ReadOnly);
  EXPECT_FALSE(file.ReadOnlyByAttribute);
}

TEST_F(FileHandlerTest, ShortReadsAndWritesRaise) {
  TFileHandler file;
  Prepare(file, "short.dat", true);
  file.CreateNew();
  Write(file, 0, "abc");
  char buffer[8];
  file.SeekTo(SEEK_FROM_START, 1);
  // From offset 1 only 2 of the 3 bytes remain, so a full read of 8 is a read error; with the
  // third argument true it returns the 2 bytes read.
  EXPECT_EQ(CodeOf([&] { file.ReadBytes(buffer, 8); }), STRATA_READERR);
  file.SeekTo(SEEK_FROM_START, 1);
  EXPECT_EQ(file.ReadBytes(buffer, 8, true), 2);
  TFileHandler closed;
  EXPECT_EQ(CodeOf([&] { closed.ReadBytes(buffer, 1, true); }), STRATA_READERR);
  EXPECT_EQ(CodeOf([&] { closed.WriteBytes(buffer, 1); }), STRATA_WRITEERR);
  EXPECT_EQ(CodeOf([&] { closed.FlushToDisk(); }), STRATA_WRITEERR);
  // A closed handler reports lock and seek failures by return value, false and -1, instead of
  // raising.
  EXPECT_FALSE(closed.LockRange(true, 1, 1));
  EXPECT_EQ(closed.SeekTo(SEEK_FROM_START, 0), -1);
  // A write the memory file cannot hold is a write error, not a crash.
  file.SeekTo(SEEK_FROM_START, int64_t{3} << 31);
  EXPECT_EQ(CodeOf([&] { file.WriteBytes(buffer, 1); }), STRATA_WRITEERR);
  file.Close();
  // Memory files stay listed until removed, so removal is needed for the TearDown check.
  file.RemoveFile();
}

TEST_F(FileHandlerTest, GetFileSizeKeepsThePosition) {
  TFileHandler file;
  Prepare(file, PathOf("size.dat"));
  file.CreateNew();
  Write(file, 0, "0123456789");
  file.SeekTo(SEEK_FROM_START, 3);
  EXPECT_EQ(file.GetFileSize(), 10);
  // A seek of 0 from the current position reports the position without moving it.
  EXPECT_EQ(file.SeekTo(SEEK_FROM_CURRENT, 0), 3);
  // A write of 0 bytes truncates at the position, on disk too.
  file.WriteBytes(nullptr, 0);
  EXPECT_EQ(file.GetFileSize(), 3);
  file.FlushToDisk();
  file.Close();
  EXPECT_EQ(ReadDisk("size.dat"), "012");
}

TEST_F(FileHandlerTest, SeeksFromEveryOriginAndRefusePositionsBeforeTheStart) {
  TFileHandler file;
  Prepare(file, PathOf("seek.dat"));
  file.CreateNew();
  Write(file, 0, "0123456789");
  {
    TFileGuard guard(file);
    // Trace: 10 - 4 = 6; reading 2 bytes moves to 8; 8 - 5 = 3; 3 - 4 would be -1 and is refused;
    // end + 2 = 12; writing 2 bytes gives 14, with bytes 10 and 11 zero.
    EXPECT_EQ(file.SeekTo(SEEK_FROM_END, -4), 6);
    char buffer[2];
    file.ReadBytes(buffer, 2);  // reads move the position
    EXPECT_EQ(std::string(buffer, 2), "67");
    EXPECT_EQ(file.SeekTo(SEEK_FROM_CURRENT, -5), 3);
    EXPECT_EQ(file.SeekTo(SEEK_FROM_CURRENT, -4), -1);
    EXPECT_EQ(file.SeekTo(SEEK_FROM_CURRENT, 0), 3);  // a refused seek keeps the position
    EXPECT_EQ(file.SeekTo(SEEK_FROM_END, 2), 12);
    file.WriteBytes("ab", 2);  // past the end: the gap reads as zeros
    EXPECT_EQ(file.SeekTo(SEEK_FROM_CURRENT, 0), 14);
  }
  EXPECT_EQ(file.GetFileSize(), 14);
  file.Close();
  // Built with an explicit length of 14 so the embedded zero bytes are kept.
  EXPECT_EQ(ReadDisk("seek.dat"), std::string("0123456789\0\0ab", 14));
}

TEST_F(FileHandlerTest, CreateNewIsExclusiveAndRefusedWhileOpen) {
  WriteDisk("c.dat", "old contents");
  TFileHandler reader;
  Prepare(reader, PathOf("c.dat"));
  reader.Open();
  TFileHandler creator;
  Prepare(creator, PathOf("C.DAT"));
  // C.DAT names the open c.dat, so CreateNew, which empties the file, is refused while reader
  // holds it.
  EXPECT_EQ(CodeOf([&] { creator.CreateNew(); }), STRATA_OSEACCES);
  reader.Close();
  creator.CreateNew();
  EXPECT_TRUE(creator.IsOpen);
  // CreateNew replaced the old contents with an empty file.
  EXPECT_EQ(creator.GetFileSize(), 0);
  EXPECT_EQ(CodeOf([&] { reader.Open(); }), STRATA_OSEACCES);  // a created file is exclusive
  creator.Close();
  // Created once, in the case of the file that was there.
  EXPECT_TRUE(std::filesystem::exists(PathOf("c.dat")));
  // Either no C.DAT exists at all, or on a case-insensitive filesystem it is the same file as
  // c.dat.
  EXPECT_FALSE(std::filesystem::exists(PathOf("C.DAT")) &&
               !std::filesystem::equivalent(PathOf("C.DAT"), PathOf("c.dat")));
}

TEST_F(FileHandlerTest, DeleteAndRenameAreRefusedWhileOpenAnywhereInTheProcess) {
  WriteDisk("d.dat", "x");
  TFileHandler open;
  Prepare(open, PathOf("d.dat"));
  open.Open();
  TFileHandler other;
  Prepare(other, PathOf("D.dat"));
  // D.dat names the file held open through another handler, so removal and rename are refused
  // process-wide.
  EXPECT_EQ(CodeOf([&] { other.RemoveFile(); }), STRATA_OSEACCES);
  EXPECT_EQ(CodeOf([&] { other.RenameTo(PathOf("e.dat")); }), STRATA_OSEACCES);
  // A refused rename leaves FileName unchanged.
  EXPECT_EQ(other.FileName, PathOf("D.dat"));
  open.Close();
  other.RenameTo(PathOf("e.dat"));
  EXPECT_EQ(other.FileName, PathOf("e.dat"));
  EXPECT_TRUE(std::filesystem::exists(PathOf("e.dat")));
  EXPECT_TRUE(other.Exists());
  other.RemoveFile();
  EXPECT_FALSE(other.Exists());
  // A second removal finds nothing left to remove.
  EXPECT_EQ(CodeOf([&] { other.RemoveFile(); }), STRATA_OSENOENT);
}

TEST_F(FileHandlerTest, InMemoryFilesLiveUntilDeleted) {
  TFileHandler file;
  Prepare(file, "mem.dat", true);
  file.CreateNew();
  Write(file, 0, "in memory");
  file.Close();
  EXPECT_TRUE(file.Exists());
  // The second argument selects the kind of file, and a disk lookup never finds a memory file.
  EXPECT_FALSE(FileList().FileExists("mem.dat", false));   // kinds never match
  EXPECT_TRUE(FileList().FileExists("  MEM.DAT ", true));  // blanks and case do not matter
  file.Open();
  EXPECT_EQ(Read(file, 0, 100), "in memory");
  file.Close();
  // Renaming a closed memory file moves its contents to the new name; the old name no longer
  // exists.
  file.RenameTo("mem2.dat");
  EXPECT_FALSE(FileList().FileExists("mem.dat", true));
  file.Open();
  EXPECT_EQ(Read(file, 0, 2), "in");
  // An open memory file cannot be removed.
  EXPECT_EQ(CodeOf([&] { file.RemoveFile(); }), STRATA_OSEACCES);
  file.Close();
  file.RemoveFile();
  EXPECT_FALSE(file.Exists());
  EXPECT_EQ(CodeOf([&] { file.RemoveFile(); }), STRATA_OSENOENT);
  EXPECT_EQ(CodeOf([&] { file.RenameTo("x.dat"); }), STRATA_OSENOENT);
}

TEST_F(FileHandlerTest, RenamingOntoAnotherMemoryFileIsRefused) {
  TFileHandler a;
  TFileHandler b;
  Prepare(a, "a.mem", true);
  Prepare(b, "b.mem", true);
  a.CreateNew();
  b.CreateNew();
  a.Close();
  b.Close();
  // B.MEM matches b.mem ignoring case; any error is accepted, not one particular code.
  EXPECT_NE(CodeOf([&] { a.RenameTo("B.MEM"); }), STRATA_NONE);
  EXPECT_EQ(a.FileName, "a.mem");
  // Both memory files are removed so FileList is empty at TearDown.
  for (TFileHandler* f : {&a, &b}) f->RemoveFile();
}

TEST_F(FileHandlerTest, TemporaryFilesAndTheirEnd) {
  // A temporary memory file stays until its owner deletes it.
  TFileHandler memory;
  Prepare(memory, "temp.mem", true);
  memory.Temporary = true;
  memory.CreateNew();
  memory.Close();
  EXPECT_TRUE(memory.Exists());
  memory.RemoveFile();
  EXPECT_FALSE(memory.Exists());
  // A disk file opened as temporary is deleted at its last close; a created
  // temporary disk file is not.
  TFileHandler disk;
  Prepare(disk, PathOf("temp.dat"));
  disk.Temporary = true;
  disk.CreateNew();
  disk.Close();
  // The created temporary disk file survives its close; only the later Open leads to deletion at
  // the last close.
  EXPECT_TRUE(disk.Exists());
  disk.Open();
  disk.Close();
  EXPECT_FALSE(disk.Exists());
}

TEST_F(FileHandlerTest, CopyOnAClosedHandlerIsAnErrorNotASilentNoOp) {
  TFileHandler closed;
  Prepare(closed, PathOf("closed.dat"));
  EXPECT_EQ(CodeOf([&] { closed.CopyToFile(PathOf("x.dat"), false, false, 1, nullptr, nullptr); }),
            STRATA_OSEBADF);
  EXPECT_EQ(
      CodeOf([&] { closed.CopyFromFile(PathOf("x.dat"), false, false, 1, nullptr, nullptr); }),
      STRATA_OSEBADF);
}

// Byte-range locks through the handlers of one process.
TEST_F(FileHandlerTest, LocksAreRefusedThroughTheSameAndAnotherHandler) {
  WriteDisk("l.dat", "");
  TFileHandler a;
  TFileHandler b;
  Prepare(a, PathOf("l.dat"));
  Prepare(b, PathOf("l.dat"));
  a.Open();
  b.Open();
  // LockRange takes lock-or-unlock, a length and an offset: this locks 10 bytes at offset 10.
  EXPECT_TRUE(a.LockRange(true, 10, 10));
  EXPECT_FALSE(a.LockRange(true, 10, 15));  // same handler
  EXPECT_FALSE(b.LockRange(true, 10, 15));  // another handler of the process
  // An unlock must name the locked length, and 5 bytes at 10 does not match the 10-byte lock.
  EXPECT_FALSE(b.LockRange(false, 5, 10));  // wrong length
  EXPECT_TRUE(b.LockRange(false, 10, 10));  // the lock belongs to the file
  // After the unlock the range is free again for either handler.
  EXPECT_TRUE(b.LockRange(true, 10, 15));
  b.Close();
  a.Close();
  // Closing the last handle drops the locks.
  a.Open();
  // Closing both handlers dropped the shared file and its locks, so the reopened handler can lock
  // the range again.
  EXPECT_TRUE(a.LockRange(true, 10, 15));
}

TEST_F(FileHandlerTest, LocksAndExclusiveOpensAcrossProcesses) {
  WriteDisk("p.dat", "");
  const std::string path = PathOf("p.dat");
  // Messages: 'g' go, then one answer per probe. The parent holds the data
  // file's write semaphore and the index file's write region.
  constexpr int64_t kSemaphore = 4294967295;
  // kRegion + kRegionLength = 4294901759 + 65536 = 4294967295 = kSemaphore, so the region ends
  // just below the semaphore byte and kSemaphore - 1 is its last byte; kLowRecordByte lies below
  // the region.
  constexpr int64_t kRegion = 4294901759;
  constexpr int64_t kRegionLength = 65536;
  constexpr int64_t kLowRecordByte = 4094967293;
  TForkedChild child([&](TForkedChild::TChannel& channel) {
    // The child waits for 'g' so the parent's locks are in place before any probe; an unexpected
    // message exits with 2, which fails the Wait check.
    if (channel.Receive() != 'g') return 2;
    TFileHandler exclusive;
    Prepare(exclusive, path, false, true);
    // The parent holds the file open, so an exclusive open from another process is refused as
    // well.
    channel.Send(CodeOf([&] { exclusive.Open(); }) == STRATA_OSEACCES ? 'y' : 'n');
    TFileHandler shared;
    Prepare(shared, path);
    shared.Open();
    // The parent's locks refuse the semaphore byte and a byte inside the region, while a byte
    // outside both is granted.
    channel.Send(!shared.LockRange(true, 1, kSemaphore) ? 'y' : 'n');
    channel.Send(!shared.LockRange(true, 1, kSemaphore - 1) ? 'y' : 'n');  // a read slot
    channel.Send(shared.LockRange(true, 1, kLowRecordByte) ? 'y' : 'n');
    if (channel.Receive() != 'u') return 2;
    // After 'u' the parent has released both ranges, so the same two bytes can now be locked.
    channel.Send(shared.LockRange(true, 1, kSemaphore) && shared.LockRange(true, 1, kSemaphore - 1)
                     ? 'y'
                     : 'n');
    return 0;
  });
  ASSERT_TRUE(child.Started());
  TFileHandler file;
  Prepare(file, path);
  file.Open();
  ASSERT_TRUE(file.LockRange(true, 1, kSemaphore));
  ASSERT_TRUE(file.LockRange(true, kRegionLength, kRegion));
  child.Send('g');
  std::string answers;
  // One answer per probe, four in all, each 'y' when the probe behaved as expected.
  for (int i = 0; i < 4; ++i) answers += child.Receive();
  EXPECT_EQ(answers, "yyyy");
  // Each unlock names the same length and offset as its lock.
  ASSERT_TRUE(file.LockRange(false, 1, kSemaphore));
  ASSERT_TRUE(file.LockRange(false, kRegionLength, kRegion));
  child.Send('u');
  EXPECT_EQ(child.Receive(), 'y');
  // Exit status 0 means the child received both messages in order and finished every probe.
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace strata
