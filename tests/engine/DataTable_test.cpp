// Tests of the shared table object: opening and closing, the read, write and
// record locks between processes (real child processes on the same files,
// every wait bounded) and change detection through the header counters.
#include "engine/DataTable.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/DataDirectory.h"
#include "engine/DataSession.h"
#include "engine/base/EngineError.h"
#include "engine/files/ChangeCount.h"
#include "engine/files/DataFile.h"
#include "engine/files/FileHandler.h"
#include "engine/files/IndexFile.h"
#include "engine/files/LockRegions.h"
#include "engine/files/PhysicalFile.h"
#include "engine/files/Record.h"
#include "engine/files/TableCreator.h"
#include "support/EngineErrorCode.h"
#include "support/ForkedChild.h"
#include "support/TableFixture.h"
#include "support/TempFolder.h"

namespace strata {
namespace {

namespace fs = std::filesystem;
using strata_test::TForkedChild;

// Messages between the test and its children.
constexpr char kReady = 'r';
constexpr char kGo = 'g';
constexpr char kDone = 'd';
// Exit codes of children.
constexpr int kChildOk = 0;
constexpr int kChildEngineError = 90;
constexpr int kChildOtherError = 91;
constexpr int kChildNoMessage = 92;
constexpr int kChildWrongResult = 93;

// Retry rules that keep a refused table lock short in tests, and one long
// enough for a writer to outwait readers that are about to leave (bounded
// all the same).
constexpr TLockRetryRule kQuickRule{.Attempts = 5, .PauseMilliseconds = 3};
constexpr TLockRetryRule kPatientRule{.Attempts = 3000, .PauseMilliseconds = 3};

// Whether some open file description other than a fresh one holds a lock
// overlapping [offset, offset + length) of the file (F_OFD_GETLK from a
// description of our own, so it sees this process's table locks as well as
// other processes').
bool RangeLockedByOthers(const std::string& path, int64_t offset, int64_t length) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // cannot tell: report the worst
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  const bool locked = fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
  close(fd);
  return locked;
}

// Every lock region of the table formats, from the record-lock range up to
// the write semaphore.
constexpr int64_t kAllRegionsOffset = kRecordLockRangeOffset;
constexpr int64_t kAllRegionsLength = kWriteSemaphoreOffset - kRecordLockRangeOffset + 1;

int32_t StoredChangeCount(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  uint8_t bytes[4] = {};
  in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
  return static_cast<int32_t>(
      static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
      static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}

using strata_test::CodeOf;

// One engine session on the test folder with one table object open, whose
// record locks give up quickly.
class TTableUser : public strata_test::TTableHandle {
 public:
  TTableUser(const std::string& folder, const std::string& table, bool exclusive = false,
             const std::function<void(TDataSession&)>& configure = {})
      : TTableHandle(folder, table, exclusive, configure) {
    Table().LockRule = kQuickRule;
  }
};

// Runs body in a child on its own session; engine errors and other
// exceptions become distinct exit codes.
int RunChild(const std::function<int()>& body) {
  try {
    return body();
  } catch (const EStrataEngineError&) {
    return kChildEngineError;
  } catch (...) {
    return kChildOtherError;
  }
}

class DataTableTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterDataTableFactory(); }

  void SetUp() override {
    ASSERT_TRUE(temp_.Created());
    folder_ = temp_.Path() + "/";
    CreateTable(
        folder_, "PLAIN",
        {{.Name = "ID", .Type = TypeInteger}, {.Name = "NAME", .Type = TypeString, .Size = 20}},
        {"ID"}, {});
    CreateTable(folder_, "NOTES",
                {{.Name = "ID", .Type = TypeInteger},
                 {.Name = "REMARKS", .Type = TypeBlob, .SubType = SubMemo}},
                {"ID"}, {});
  }

  // Files a test made read-only become writable again before the folder goes.
  void TearDown() override {
    for (const char* name : {"PLAIN", "NOTES"}) {
      for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
        const std::string path = folder_ + name + extension;
        if (fs::exists(path)) fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
      }
    }
  }

  std::string Path(const std::string& table, const char* extension) const {
    return folder_ + table + extension;
  }

  strata_test::TTempFolder temp_{"strata_datatable_"};
  std::string folder_;
};

// ---------------------------------------------------------------------------
// Opening and closing

TEST_F(DataTableTest, OpensSharedFilesAndCountsUsers) {
  TTableUser user(folder_, "NOTES");
  TDataTable& table = user.Table();
  EXPECT_TRUE(table.IsOpen());
  EXPECT_EQ(1, table.GetOpenCount());
  EXPECT_TRUE(table.HasBlobFields());
  EXPECT_FALSE(table.IsReadOnly());
  EXPECT_FALSE(table.IndexFileRecreated());
  EXPECT_EQ(2, table.FieldCount());

  // A second cursor shares the object; closing it leaves the files open.
  TSharedTable* again = nullptr;
  ASSERT_EQ(0, user.Directory().OpenSharedTable("notes", {}, again));
  EXPECT_EQ(&table, again);
  EXPECT_EQ(2, table.GetOpenCount());
  ASSERT_EQ(0, user.Directory().CloseSharedTable(again, false));
  EXPECT_EQ(1, table.GetOpenCount());
  EXPECT_TRUE(table.IsOpen());
}

TEST_F(DataTableTest, FileNamesReplaceAKnownExtension) {
  TDataSession session;
  TDataDirectory& directory = session.OpenDataDirectory("", folder_);
  const struct {
    const char* name;
    const char* expected_index;
  } cases[] = {
      {"WELL", "WELL.IDX"},
      {"WELL.dat", "WELL.IDX"},
      {"WELL.BLB", "WELL.IDX"},
      {"WELL.txt", "WELL.txt.IDX"},
  };
  for (const auto& c : cases) {
    TDataTable table(directory, c.name);
    EXPECT_EQ(folder_ + c.expected_index, table.TableFileName(kIndexFileExtension)) << c.name;
  }
  session.CloseDataDirectory(&directory);
}

TEST_F(DataTableTest, MissingTablesAndBrokenHeadersLeaveTheObjectClosed) {
  TDataSession session;
  TDataDirectory& directory = session.OpenDataDirectory("", folder_);
  TSharedTable* table = nullptr;
  EXPECT_EQ(STRATA_OSENOENT, CodeOf([&] { directory.OpenSharedTable("ABSENT", {}, table); }));
  EXPECT_TRUE(directory.GetSharedTables().empty());

  // A BLOB table without its BLOB file: the error passes, nothing stays open.
  fs::remove(Path("NOTES", ".BLB"));
  EXPECT_EQ(STRATA_OSENOENT, CodeOf([&] { directory.OpenSharedTable("NOTES", {}, table); }));
  EXPECT_TRUE(directory.GetSharedTables().empty());
  // The files opened before the failure were released again: nothing holds
  // them, so they can be deleted.
  for (const char* extension : {".DAT", ".IDX"}) {
    TFileHandler file;
    file.FileName = Path("NOTES", extension);
    EXPECT_NO_THROW(file.RemoveFile()) << extension;
  }

  // A data file too short for its header.
  fs::resize_file(Path("PLAIN", ".DAT"), 10);
  EXPECT_EQ(STRATA_HEADERCORRUPT, CodeOf([&] { directory.OpenSharedTable("PLAIN", {}, table); }));
  EXPECT_TRUE(directory.GetSharedTables().empty());
  session.CloseDataDirectory(&directory);
}

TEST_F(DataTableTest, MissingIndexFileIsRecreated) {
  fs::remove(Path("PLAIN", ".IDX"));
  {
    TTableUser user(folder_, "PLAIN");
    EXPECT_TRUE(user.Table().IndexFileRecreated());
    EXPECT_TRUE(fs::exists(Path("PLAIN", ".IDX")));
  }
  // The recreated file opens as an ordinary one.
  TTableUser again(folder_, "PLAIN");
  EXPECT_FALSE(again.Table().IndexFileRecreated());
}

TEST_F(DataTableTest, ReadOnlyAttributeTakesNoLocks) {
  for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
    fs::permissions(Path("NOTES", extension),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  TForkedChild checker([&](TForkedChild::TChannel& channel) {
    if (channel.Receive() != kGo) return kChildNoMessage;
    for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
      if (RangeLockedByOthers(Path("NOTES", extension), kAllRegionsOffset, kAllRegionsLength)) {
        return kChildWrongResult;
      }
    }
    return kChildOk;
  });
  ASSERT_TRUE(checker.Started());

  TTableUser user(folder_, "NOTES");
  TDataTable& table = user.Table();
  EXPECT_TRUE(table.IsReadOnly());
  EXPECT_TRUE(table.HasReadOnlyAttribute());
  EXPECT_FALSE(table.ReadLockTable());
  EXPECT_FALSE(table.IsReadLocked());
  EXPECT_FALSE(table.WriteLockTable());
  EXPECT_FALSE(table.IsWriteLocked());
  EXPECT_FALSE(table.LockRecord(3));
  EXPECT_FALSE(table.HoldsRecordLock(3));
  EXPECT_FALSE(table.CheckForChanges());
  // Nothing was taken, so the other process sees every region free.
  ASSERT_TRUE(checker.Send(kGo));
  EXPECT_EQ(kChildOk, checker.Wait());
  table.UnlockRecord(3);
  table.ReadUnlockTable();
  table.WriteUnlockTable();
}

TEST_F(DataTableTest, ExclusiveTableWritesDeferredHeadersOnlyAtLastClose) {
  const int32_t data_before = StoredChangeCount(Path("PLAIN", ".DAT"));
  const int32_t index_before = StoredChangeCount(Path("PLAIN", ".IDX"));

  TDataSession session;
  TDataDirectory& directory = session.OpenDataDirectory("", folder_);
  TSharedTable* first = nullptr;
  TSharedTable* second = nullptr;
  ASSERT_EQ(0, directory.OpenSharedTable("PLAIN", {.Exclusive = true}, first));
  // A clone of an exclusive cursor shares the object.
  ASSERT_EQ(0, directory.OpenSharedTable(
                   "PLAIN", {.Exclusive = true, .Flags = OPENTABLE_EXCLUSIVE_OVERRIDE}, second));
  auto& table = static_cast<TDataTable&>(*first);
  // An exclusive table takes no locks of its own: the record-lock bytes stay
  // free. Its files hold the protocol's write semaphore (see the tests of
  // programs that only follow the byte-range locks below).
  EXPECT_FALSE(table.ReadLockTable());
  EXPECT_FALSE(table.WriteLockTable());
  EXPECT_FALSE(table.LockRecord(1));
  EXPECT_FALSE(
      RangeLockedByOthers(Path("PLAIN", ".DAT"), kRecordLockRangeOffset, kRecordLockRangeLength));

  table.MarkTableDirty({.Data = true, .Index = true});
  // Touched headers are not a change from elsewhere.
  EXPECT_FALSE(table.CheckForChanges());

  ASSERT_EQ(0, directory.CloseSharedTable(second, false));
  EXPECT_EQ(data_before, StoredChangeCount(Path("PLAIN", ".DAT")));
  EXPECT_EQ(index_before, StoredChangeCount(Path("PLAIN", ".IDX")));

  ASSERT_EQ(0, directory.CloseSharedTable(first, false));
  EXPECT_GT(StoredChangeCount(Path("PLAIN", ".DAT")), data_before);
  EXPECT_GT(StoredChangeCount(Path("PLAIN", ".IDX")), index_before);
  EXPECT_TRUE(directory.GetSharedTables().empty());
  session.CloseDataDirectory(&directory);
}

// ---------------------------------------------------------------------------
// Exclusive opens and programs that only follow the byte-range locks

// Another program sharing the table by the locking protocol alone, written as
// such a program would be and without any of the engine's code: it opens the
// table files itself and takes plain write locks through its own open file
// descriptions at the offsets the layout fixes, one attempt each. It answers
// every command with kGranted or kRefused.
namespace peer {

constexpr off_t kWriteSemaphore = 4294967295;  // data file, 1 byte
constexpr off_t kWriteRegion = 4294901759;     // index and BLOB file, 65536 bytes
constexpr off_t kWriteRegionLength = 65536;
constexpr off_t kReadSlot7 = 4294967295 - 7;  // index and BLOB file, 1 byte

constexpr char kGranted = '+';
constexpr char kRefused = '-';
constexpr char kQuit = 'q';

// A lock (upper-case command) or unlock (lower-case) of one protocol range.
struct TRange {
  char Command;
  const char* Extension;
  off_t Offset;
  off_t Length;
};
constexpr TRange kRanges[] = {
    {'S', ".DAT", kWriteSemaphore, 1},                // write semaphore
    {'I', ".IDX", kReadSlot7, 1},                     // index read slot
    {'W', ".IDX", kWriteRegion, kWriteRegionLength},  // index write region
    {'B', ".BLB", kReadSlot7, 1},                     // BLOB read slot
    {'V', ".BLB", kWriteRegion, kWriteRegionLength},  // BLOB write region
};

bool SetLock(int fd, short type, off_t offset, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

int Run(const std::string& folder, const std::string& table, TForkedChild::TChannel& channel) {
  std::map<std::string, int> files;
  for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
    files[extension] = open((folder + table + extension).c_str(), O_RDWR | O_CLOEXEC);
    if (files[extension] < 0) return kChildOtherError;
  }
  for (;;) {
    const char command = channel.Receive();
    if (command == kQuit) return kChildOk;
    const TRange* range = nullptr;
    for (const TRange& r : kRanges) {
      if (r.Command == command || r.Command == std::toupper(command)) range = &r;
    }
    if (range == nullptr) return kChildNoMessage;
    const short type = command == range->Command ? F_WRLCK : F_UNLCK;
    const bool done = SetLock(files[range->Extension], type, range->Offset, range->Length);
    channel.Send(done ? kGranted : kRefused);
  }
}

}  // namespace peer

// The peer on a table of the test folder, and the commands the test sends.
class TProtocolPeer {
 public:
  TProtocolPeer(const std::string& folder, const std::string& table)
      : child_([folder, table](TForkedChild::TChannel& channel) {
          return peer::Run(folder, table, channel);
        }) {}
  ~TProtocolPeer() { Quit(); }

  bool Started() const { return child_.Started(); }
  // Whether the peer got the lock (upper-case command) or released it.
  bool Take(char command) { return child_.Send(command) && child_.Receive() == peer::kGranted; }
  bool Release(char command) {
    return child_.Send(static_cast<char>(std::tolower(command))) &&
           child_.Receive() == peer::kGranted;
  }
  // Takes and at once releases every range: true when all were free.
  bool AllFree() {
    bool free = true;
    for (const peer::TRange& r : peer::kRanges) {
      if (Take(r.Command)) {
        Release(r.Command);
      } else {
        free = false;
      }
    }
    return free;
  }
  int Quit() {
    if (quit_) return kChildOk;
    quit_ = true;
    child_.Send(peer::kQuit);
    return child_.Wait();
  }

 private:
  TForkedChild child_;
  bool quit_ = false;
};

TEST_F(DataTableTest, ExclusiveOpenKeepsAProtocolPeerOut) {
  TProtocolPeer other(folder_, "NOTES");
  ASSERT_TRUE(other.Started());
  ASSERT_TRUE(other.AllFree());
  {
    TTableUser user(folder_, "NOTES", true);
    // Neither a write nor a read of the other program gets in.
    for (const peer::TRange& r : peer::kRanges) {
      SCOPED_TRACE(r.Command);
      EXPECT_FALSE(other.Take(r.Command));
    }
    user.Table().MarkTableDirty({.Data = true, .Index = true, .Blob = true});
  }
  // Released at close, after the deferred headers went out.
  EXPECT_TRUE(other.AllFree());
  EXPECT_EQ(kChildOk, other.Quit());
}

TEST_F(DataTableTest, ExclusiveOpenFailsWhileAProtocolPeerHoldsALock) {
  struct TCase {
    const char* Name;
    char Lock;
  };
  const TCase cases[] = {
      {"write semaphore", 'S'},
      {"index read slot", 'I'},
      {"BLOB read slot", 'B'},
      {"BLOB write region", 'V'},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TProtocolPeer other(folder_, "NOTES");
    ASSERT_TRUE(other.Started());
    ASSERT_TRUE(other.Take(c.Lock));
    EXPECT_EQ(STRATA_OSEACCES, CodeOf([&] { TTableUser user(folder_, "NOTES", true); }));
    // Nothing of the refused open stays locked, also not what it took before
    // it met the peer's lock.
    ASSERT_TRUE(other.Release(c.Lock));
    EXPECT_TRUE(other.AllFree());
    EXPECT_EQ(kChildOk, other.Quit());
    TTableUser shared(folder_, "NOTES");
  }
}

TEST_F(DataTableTest, DeleteRenameAndCreateWaitForAProtocolPeer) {
  struct TCase {
    const char* Name;
    char Lock;
    const char* Extension;
    std::function<void(TFileHandler&)> Action;
  };
  const std::vector<TCase> cases = {
      {"delete under a BLOB read slot", 'B', ".BLB", [](TFileHandler& f) { f.RemoveFile(); }},
      {"rename under an index read slot", 'I', ".IDX",
       [&](TFileHandler& f) { f.RenameTo(Path("MOVED", ".IDX")); }},
      {"truncating create under the write semaphore", 'S', ".DAT",
       [](TFileHandler& f) { f.CreateNew(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = Path("NOTES", c.Extension);
    const auto size = fs::file_size(path);
    TProtocolPeer other(folder_, "NOTES");
    ASSERT_TRUE(other.Started());
    ASSERT_TRUE(other.Take(c.Lock));
    TFileHandler file;
    file.FileName = path;
    EXPECT_EQ(STRATA_OSEACCES, CodeOf([&] { c.Action(file); }));
    EXPECT_EQ(size, fs::file_size(path));
    ASSERT_TRUE(other.Release(c.Lock));
    EXPECT_EQ(kChildOk, other.Quit());
  }

  // Deleting the table checks all its files before it deletes any.
  TProtocolPeer other(folder_, "NOTES");
  ASSERT_TRUE(other.Started());
  ASSERT_TRUE(other.Take('I'));
  TDataSession session;
  TDataDirectory& directory = session.OpenDataDirectory("", folder_);
  EXPECT_EQ(STRATA_OSEACCES, CodeOf([&] { directory.DeleteTableFiles("NOTES", false); }));
  for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
    EXPECT_TRUE(fs::exists(Path("NOTES", extension))) << extension;
  }
  ASSERT_TRUE(other.Release('I'));
  EXPECT_EQ(kChildOk, other.Quit());
  EXPECT_EQ(0, directory.DeleteTableFiles("NOTES", false));
  EXPECT_FALSE(fs::exists(Path("NOTES", ".DAT")));
  session.CloseDataDirectory(&directory);
}

// A lock call that fails (here: the data file's descriptor replaced by one
// that cannot carry locks) is no busy lock: it is raised at once with the
// system's error code instead of being retried. (Strict change detection
// keeps the record lock from reading the header through that descriptor.)
TEST_F(DataTableTest, FailedLockCallsAreReportedAtOnceWithTheSystemError) {
  TTableUser user(folder_, "PLAIN", false,
                  [](TDataSession& session) { session.SetStrictChangeDetection(true); });
  TDataTable& table = user.Table();
  auto* file = dynamic_cast<TPhysicalFile*>(table.GetDataFile().SharedFile);
  ASSERT_NE(file, nullptr);
  const int no_locks = open(Path("PLAIN", ".DAT").c_str(), O_PATH | O_CLOEXEC);
  ASSERT_GE(no_locks, 0);
  ASSERT_EQ(dup2(no_locks, file->OSHandle), file->OSHandle);
  close(no_locks);

  // The engine code and the operating-system code of what action raises.
  using TCodes = std::pair<int, int32_t>;
  auto error_of = [](const std::function<void()>& action) {
    try {
      action();
    } catch (const EStrataEngineError& e) {
      return TCodes(e.ErrorCode, e.OSErrorCode);
    }
    return TCodes(STRATA_NONE, 0);
  };
  EXPECT_EQ(error_of([&] { table.LockRecord(3); }), TCodes(STRATA_RECLOCKFAILED, EBADF));
  EXPECT_EQ(1, table.LastRecordLockAttempts());
  EXPECT_EQ(error_of([&] { table.WriteLockTable(); }), TCodes(STRATA_LOCKTIMEOUT, EBADF));
  EXPECT_FALSE(table.IsWriteLocked());
  EXPECT_EQ(EBADF, table.GetDataFile().LockFailure());
}

// ---------------------------------------------------------------------------
// Table locks between processes

TEST_F(DataTableTest, WriterWaitsUntilNoReaderHoldsASlot) {
  const std::string folder = folder_;
  // Two readers that hold their read lock until told to go, then release it
  // after a short pause, so the writer below is already waiting.
  auto reader = [folder](TForkedChild::TChannel& channel) {
    return RunChild([&] {
      TTableUser user(folder, "NOTES");
      user.Table().ReadLockTable();
      if (!user.Table().IsReadLocked()) return kChildWrongResult;
      channel.Send(kReady);
      if (channel.Receive() != kGo) return kChildNoMessage;
      usleep(100 * 1000);
      user.Table().ReadUnlockTable();
      channel.Send(kDone);
      return kChildOk;
    });
  };
  TForkedChild first(reader);
  TForkedChild second(reader);
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(second.Started());
  ASSERT_EQ(kReady, first.Receive());
  ASSERT_EQ(kReady, second.Receive());

  TTableUser writer(folder_, "NOTES");
  TDataTable& table = writer.Table();
  // Both readers at once: a writer with few retries is refused, and the
  // refused write lock leaves neither the semaphore nor a region behind.
  EXPECT_EQ(STRATA_LOCKTIMEOUT, CodeOf([&] { table.WriteLockTable(); }));
  EXPECT_FALSE(table.IsWriteLocked());
  EXPECT_FALSE(
      RangeLockedByOthers(Path("NOTES", ".DAT"), kWriteSemaphoreOffset, kWriteSemaphoreLength));

  // Another reader is not held up by them.
  EXPECT_FALSE(table.ReadLockTable());
  EXPECT_TRUE(table.IsReadLocked());
  table.ReadUnlockTable();

  // The writer waits until neither reader holds a slot, then succeeds.
  table.LockRule = kPatientRule;
  ASSERT_TRUE(first.Send(kGo));
  ASSERT_TRUE(second.Send(kGo));
  table.WriteLockTable();
  EXPECT_TRUE(table.IsWriteLocked());
  EXPECT_EQ(kDone, first.Receive());
  EXPECT_EQ(kDone, second.Receive());
  table.WriteUnlockTable();
  EXPECT_FALSE(table.IsWriteLocked());
  EXPECT_EQ(kChildOk, first.Wait());
  EXPECT_EQ(kChildOk, second.Wait());
  EXPECT_FALSE(RangeLockedByOthers(Path("NOTES", ".IDX"), kAllRegionsOffset, kAllRegionsLength));
}

TEST_F(DataTableTest, RefusedLockSequencesReleaseWhatTheyTook) {
  // Another process holds only the BLOB file's write region: the read lock
  // gets its index slot and the write lock its semaphore and index region
  // before the BLOB part is refused.
  const std::string blob_path = Path("NOTES", ".BLB");
  TForkedChild holder([blob_path](TForkedChild::TChannel& channel) {
    return RunChild([&] {
      TFileHandler blob;
      blob.FileName = blob_path;
      blob.Open();
      if (!LockWriteRegion(blob, kQuickRule)) return kChildWrongResult;
      channel.Send(kReady);
      if (channel.Receive() != kGo) return kChildNoMessage;
      UnlockWriteRegion(blob);
      blob.Close();
      return kChildOk;
    });
  });
  ASSERT_TRUE(holder.Started());
  ASSERT_EQ(kReady, holder.Receive());

  TTableUser user(folder_, "NOTES");
  TDataTable& table = user.Table();
  const struct {
    const char* what;
    std::function<void()> lock;
  } cases[] = {
      {"read lock", [&] { table.ReadLockTable(); }},
      {"write lock", [&] { table.WriteLockTable(); }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(STRATA_LOCKTIMEOUT, CodeOf(c.lock)) << c.what;
    EXPECT_FALSE(table.IsReadLocked()) << c.what;
    EXPECT_FALSE(table.IsWriteLocked()) << c.what;
    EXPECT_EQ(0, table.IndexReadSlot()) << c.what;
    EXPECT_FALSE(RangeLockedByOthers(Path("NOTES", ".IDX"), kAllRegionsOffset, kAllRegionsLength))
        << c.what;
    EXPECT_FALSE(RangeLockedByOthers(Path("NOTES", ".DAT"), kAllRegionsOffset, kAllRegionsLength))
        << c.what;
  }

  ASSERT_TRUE(holder.Send(kGo));
  EXPECT_EQ(kChildOk, holder.Wait());
  table.LockRule = kPatientRule;
  table.ReadLockTable();
  EXPECT_TRUE(table.IsReadLocked());
  EXPECT_NE(0, table.BlobReadSlot());
  table.ReadUnlockTable();
}

TEST_F(DataTableTest, WriteLockWithStrictChangeDetectionGivesUpItsOwnReadSlot) {
  TTableUser user(folder_, "NOTES", false,
                  [](TDataSession& session) { session.SetStrictChangeDetection(true); });
  TDataTable& table = user.Table();
  // A cursor operation under strict change detection: the read lock first,
  // then a posting inside it.
  table.ReadLockTable();
  ASSERT_TRUE(table.IsReadLocked());
  table.LockRecord(1);
  EXPECT_TRUE(table.HoldsRecordLock(1));
  table.WriteLockTable();
  EXPECT_TRUE(table.IsWriteLocked());
  EXPECT_FALSE(table.IsReadLocked());
  table.MarkTableDirty({.Data = true, .Index = true, .Blob = true});
  table.FlushTable({.WriteDataHeader = true, .WriteIndexHeader = true, .WriteBlobHeader = true});
  table.WriteUnlockTable();
  table.UnlockRecord(1);
  table.ReadUnlockTable();
  EXPECT_FALSE(RangeLockedByOthers(Path("NOTES", ".IDX"), kAllRegionsOffset, kAllRegionsLength));
  EXPECT_FALSE(RangeLockedByOthers(Path("NOTES", ".DAT"), kAllRegionsOffset, kAllRegionsLength));
}

// ---------------------------------------------------------------------------
// Record locks

TEST_F(DataTableTest, RecordHeldElsewhereIsRefusedAfterTheRetries) {
  const std::string folder = folder_;
  TForkedChild holder([folder](TForkedChild::TChannel& channel) {
    return RunChild([&] {
      TTableUser user(folder, "PLAIN");
      user.Table().LockRecord(7);
      // The cursor operation ends; the record lock stays.
      user.Table().ReadUnlockTable();
      if (!user.Table().HoldsRecordLock(7)) return kChildWrongResult;
      channel.Send(kReady);
      if (channel.Receive() != kGo) return kChildNoMessage;
      user.Table().UnlockRecord(7);
      channel.Send(kDone);
      return kChildOk;
    });
  });
  ASSERT_TRUE(holder.Started());
  ASSERT_EQ(kReady, holder.Receive());

  const struct {
    uint8_t retry_count;
    uint16_t wait_time;
  } cases[] = {{0, 1000}, {2, 5}};
  for (const auto& c : cases) {
    TTableUser user(folder_, "PLAIN", false, [&](TDataSession& session) {
      session.SetLockRetryCount(c.retry_count);
      session.SetLockWaitTime(c.wait_time);
    });
    TDataTable& table = user.Table();
    EXPECT_EQ(STRATA_RECLOCKFAILED, CodeOf([&] { table.LockRecord(7); }));
    EXPECT_EQ(c.retry_count + 1, table.LastRecordLockAttempts());
    // Neither the record nor the read lock is left behind.
    EXPECT_FALSE(table.HoldsRecordLock(7));
    EXPECT_FALSE(table.IsReadLocked());
    EXPECT_FALSE(RangeLockedByOthers(Path("PLAIN", ".IDX"), kAllRegionsOffset, kAllRegionsLength));
    // Other records are free.
    table.LockRecord(8);
    EXPECT_TRUE(table.HoldsRecordLock(8));
    table.ReadUnlockTable();
    table.UnlockRecord(8);
  }

  ASSERT_TRUE(holder.Send(kGo));
  ASSERT_EQ(kDone, holder.Receive());
  EXPECT_EQ(kChildOk, holder.Wait());
  TTableUser user(folder_, "PLAIN");
  user.Table().LockRecord(7);
  EXPECT_TRUE(user.Table().HoldsRecordLock(7));
  EXPECT_EQ(1, user.Table().LastRecordLockAttempts());
  user.Table().ReadUnlockTable();
}

TEST_F(DataTableTest, RecordLockWaitsOutTheHoldersPostingAndReportsTheChange) {
  const std::string folder = folder_;
  // The holder posts while the other process is waiting for the record; its
  // write lock can only be had while the waiter has given up its read lock.
  TForkedChild holder([folder](TForkedChild::TChannel& channel) {
    return RunChild([&] {
      TTableUser user(folder, "PLAIN");
      TDataTable& table = user.Table();
      table.LockRule = kPatientRule;
      table.LockRecord(7);
      table.ReadUnlockTable();
      channel.Send(kReady);
      if (channel.Receive() != kGo) return kChildNoMessage;
      usleep(50 * 1000);
      table.WriteLockTable();
      table.MarkTableDirty({.Data = true, .Index = true});
      table.FlushTable({.WriteDataHeader = true, .WriteIndexHeader = true, .ForceOsFlush = true});
      table.WriteUnlockTable();
      table.UnlockRecord(7);
      return kChildOk;
    });
  });
  ASSERT_TRUE(holder.Started());
  ASSERT_EQ(kReady, holder.Receive());

  TTableUser waiter(folder_, "PLAIN", false, [](TDataSession& session) {
    session.SetLockRetryCount(250);
    session.SetLockWaitTime(20);
  });
  TDataTable& table = waiter.Table();
  const int32_t data_before = table.DataChangeCount();
  ASSERT_TRUE(holder.Send(kGo));
  EXPECT_TRUE(table.LockRecord(7));
  EXPECT_TRUE(table.HoldsRecordLock(7));
  EXPECT_GT(table.DataChangeCount(), data_before);
  table.ReadUnlockTable();
  table.UnlockRecord(7);
  EXPECT_EQ(kChildOk, holder.Wait());
}

TEST_F(DataTableTest, SessionsAndCursorsOfOneProcessSeeEachOthersRecordLocks) {
  auto no_retries = [](TDataSession& session) { session.SetLockRetryCount(0); };
  TTableUser first(folder_, "PLAIN", false, no_retries);
  TTableUser second(folder_, "PLAIN", false, no_retries);
  ASSERT_NE(&first.Table(), &second.Table());

  // Two sessions share the process's handle and its lock set.
  first.Table().LockRecord(4);
  first.Table().ReadUnlockTable();
  EXPECT_EQ(STRATA_RECLOCKFAILED, CodeOf([&] { second.Table().LockRecord(4); }));

  // Two cursors of one table object: the second is refused before any lock
  // byte is tried.
  TDataTable& table = second.Table();
  table.LockRecordForCursor(5);
  table.ReadUnlockTable();
  EXPECT_TRUE(table.IsCursorLocked(5));
  EXPECT_EQ(STRATA_RECLOCKFAILED, CodeOf([&] { table.LockRecordForCursor(5); }));
  EXPECT_EQ(0, table.LastRecordLockAttempts());
  EXPECT_TRUE(table.HoldsRecordLock(5));
  table.UnlockRecordForCursor(5);
  EXPECT_FALSE(table.IsCursorLocked(5));
  EXPECT_FALSE(table.HoldsRecordLock(5));
  table.LockRecordForCursor(5);
  table.ReadUnlockTable();
  table.UnlockRecordForCursor(5);
  first.Table().UnlockRecord(4);
}

TEST_F(DataTableTest, RecordLockMisuseIsRefused) {
  TTableUser user(folder_, "PLAIN");
  TDataTable& table = user.Table();
  const struct {
    const char* what;
    std::function<void()> action;
    uint16_t expected;
  } cases[] = {
      {"lock record 0", [&] { table.LockRecord(0); }, STRATA_RECLOCKFAILED},
      {"lock a negative record", [&] { table.LockRecord(-3); }, STRATA_RECLOCKFAILED},
      {"lock beyond the lock range", [&] { table.LockRecord(kMaxLockableRecord + 1); },
       STRATA_RECLOCKFAILED},
      {"unlock record 0", [&] { table.UnlockRecord(0); }, STRATA_UNLOCKFAILED},
      {"unlock a record never locked", [&] { table.UnlockRecord(9); }, STRATA_UNLOCKFAILED},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, CodeOf(c.action)) << c.what;
    EXPECT_FALSE(table.IsReadLocked()) << c.what;
  }
  // A high record number grows the held-lock set.
  const int32_t far = TDataTable::kInitialLockSetRecords * 3;
  table.LockRecord(far);
  table.ReadUnlockTable();
  EXPECT_TRUE(table.HoldsRecordLock(far));
  table.UnlockAllRecords();
  EXPECT_FALSE(table.HoldsRecordLock(far));
  EXPECT_FALSE(RangeLockedByOthers(Path("PLAIN", ".DAT"), kAllRegionsOffset, kAllRegionsLength));
}

TEST_F(DataTableTest, ClosingReleasesRecordLocksOnTheSharedHandle) {
  TTableUser keeper(folder_, "PLAIN");  // keeps the process's handle open
  {
    TTableUser user(folder_, "PLAIN");
    user.Table().LockRecord(2);
    user.Table().LockRecord(3);
    user.Table().ReadUnlockTable();
  }
  EXPECT_FALSE(RangeLockedByOthers(Path("PLAIN", ".DAT"), kAllRegionsOffset, kAllRegionsLength));
  keeper.Table().LockRecord(2);
  EXPECT_TRUE(keeper.Table().HoldsRecordLock(2));
  keeper.Table().ReadUnlockTable();
}

TEST_F(DataTableTest, DeferredUnlocksWaitForTheEndOfTheTransaction) {
  TTableUser user(folder_, "PLAIN");
  TDataTable& table = user.Table();
  table.LockRecord(6);
  table.ReadUnlockTable();
  table.TransactionLock();
  EXPECT_TRUE(table.IsTransactionLocked());
  EXPECT_TRUE(table.HeldByTransaction());
  // Readers are not blocked, and no lock is taken for them.
  EXPECT_FALSE(table.ReadLockTable());
  table.UnlockRecord(6);
  EXPECT_TRUE(table.HoldsRecordLock(6));
  table.TransactionUnlock();
  EXPECT_FALSE(table.HoldsRecordLock(6));
  EXPECT_FALSE(RangeLockedByOthers(Path("PLAIN", ".DAT"), kAllRegionsOffset, kAllRegionsLength));
}

TEST_F(DataTableTest, TableHeldByATransactionIsRolledBackWhenItsDirectoryGoes) {
  const int32_t data_before = StoredChangeCount(Path("PLAIN", ".DAT"));
  TTableUser keeper(folder_, "PLAIN");  // keeps the process's handle open
  auto session = std::make_unique<TDataSession>();
  TDataDirectory& directory = session->OpenDataDirectory("", folder_);
  TSharedTable* shared = nullptr;
  ASSERT_EQ(0, directory.OpenSharedTable("PLAIN", {}, shared));
  auto& table = static_cast<TDataTable&>(*shared);
  table.LockRule = kQuickRule;
  table.JoinTransaction();
  table.TransactionLock();
  table.MarkTableDirty({.Data = true, .Index = true});
  // Inside the transaction a flush only marks the table dirty.
  table.FlushTable({.WriteDataHeader = true, .WriteIndexHeader = true, .ForceOsFlush = true});
  EXPECT_EQ(data_before, StoredChangeCount(Path("PLAIN", ".DAT")));

  // The last user leaves; the transaction keeps the table and its semaphore.
  ASSERT_EQ(0, directory.CloseSharedTable(shared, false));
  ASSERT_EQ(1u, directory.GetSharedTables().size());
  EXPECT_TRUE(table.IsOpen());
  EXPECT_TRUE(
      RangeLockedByOthers(Path("PLAIN", ".DAT"), kWriteSemaphoreOffset, kWriteSemaphoreLength));

  // Freeing the directory rolls back: nothing written, nothing left locked.
  session.reset();
  EXPECT_EQ(data_before, StoredChangeCount(Path("PLAIN", ".DAT")));
  EXPECT_FALSE(RangeLockedByOthers(Path("PLAIN", ".DAT"), kAllRegionsOffset, kAllRegionsLength));
}

// ---------------------------------------------------------------------------
// Change detection

// A child process on the table that, for each flush in turn, waits for
// kGo, posts under the write lock with that flush and answers kDone.
TForkedChild PostingChild(const std::string& folder, const std::string& table_name,
                          const std::vector<TFlushOptions>& posts) {
  return TForkedChild([folder, table_name, posts](TForkedChild::TChannel& channel) {
    return RunChild([&] {
      TTableUser user(folder, table_name);
      TDataTable& table = user.Table();
      table.LockRule = kPatientRule;
      for (const TFlushOptions& post : posts) {
        if (channel.Receive() != kGo) return kChildNoMessage;
        table.WriteLockTable();
        table.FlushTable(post);
        table.WriteUnlockTable();
        channel.Send(kDone);
      }
      return kChildOk;
    });
  });
}

TEST_F(DataTableTest, ChangesOfAnotherProcessAreSeenAtTheNextLock) {
  const std::string folder = folder_;
  // The writer posts twice: once touching every header, once the BLOB
  // header alone.
  TForkedChild writer = PostingChild(folder, "NOTES",
                                     {{.WriteDataHeader = true,
                                       .WriteIndexHeader = true,
                                       .WriteBlobHeader = true,
                                       .ForceOsFlush = true},
                                      {.WriteBlobHeader = true, .ForceOsFlush = true}});
  ASSERT_TRUE(writer.Started());

  TTableUser reader(folder_, "NOTES");
  TDataTable& table = reader.Table();
  table.LockRule = kPatientRule;
  EXPECT_FALSE(table.ReadLockTable());
  table.ReadUnlockTable();

  ASSERT_TRUE(writer.Send(kGo));
  ASSERT_EQ(kDone, writer.Receive());
  // An index change must not hide the BLOB change that came with it.
  EXPECT_TRUE(table.ReadLockTable());
  EXPECT_EQ(StoredChangeCount(Path("NOTES", ".IDX")), table.IndexChangeCount());
  EXPECT_EQ(StoredChangeCount(Path("NOTES", ".DAT")), table.DataChangeCount());
  EXPECT_EQ(StoredChangeCount(Path("NOTES", ".BLB")), table.BlobChangeCount());
  table.ReadUnlockTable();
  EXPECT_FALSE(table.ReadLockTable());
  table.ReadUnlockTable();

  ASSERT_TRUE(writer.Send(kGo));
  ASSERT_EQ(kDone, writer.Receive());
  EXPECT_TRUE(table.WriteLockTable());
  EXPECT_EQ(StoredChangeCount(Path("NOTES", ".BLB")), table.BlobChangeCount());
  table.WriteUnlockTable();
  EXPECT_EQ(kChildOk, writer.Wait());
}

TEST_F(DataTableTest, ChangesOfAnotherProcessAreSeenInAScrambledTable) {
  // The index and BLOB headers of an encrypted table are scrambled, and the
  // change check reads their counters alone first: another process's
  // posting must still be seen, and an unchanged table must not read as
  // changed.
  TTableOptions options;
  options.Encrypted = true;
  options.Password = "secret";
  CreateTable(folder_, "VAULT",
              {{.Name = "ID", .Type = TypeInteger},
               {.Name = "REMARKS", .Type = TypeBlob, .SubType = SubMemo}},
              {"ID"}, {}, options);
  const std::string folder = folder_;
  TForkedChild writer = PostingChild(folder, "VAULT",
                                     {{.WriteDataHeader = true,
                                       .WriteIndexHeader = true,
                                       .WriteBlobHeader = true,
                                       .ForceOsFlush = true}});
  ASSERT_TRUE(writer.Started());

  TTableUser reader(folder_, "VAULT");
  TDataTable& table = reader.Table();
  table.LockRule = kPatientRule;
  ASSERT_TRUE(table.GetIndexFile().Encrypted);
  EXPECT_FALSE(table.ReadLockTable());
  table.ReadUnlockTable();
  const int32_t index_before = table.IndexChangeCount();
  const int32_t blob_before = table.BlobChangeCount();

  ASSERT_TRUE(writer.Send(kGo));
  ASSERT_EQ(kDone, writer.Receive());
  EXPECT_TRUE(table.ReadLockTable());
  EXPECT_EQ(NextChangeCount(index_before), table.IndexChangeCount());
  EXPECT_EQ(NextChangeCount(blob_before), table.BlobChangeCount());
  table.ReadUnlockTable();
  EXPECT_FALSE(table.ReadLockTable());
  table.ReadUnlockTable();
  EXPECT_EQ(kChildOk, writer.Wait());
}

// Appends one empty record the way a posting does: under the write lock,
// written through with the headers before the lock is released.
void AppendRecord(TDataTable& table) {
  table.WriteLockTable();
  TRecord* record = nullptr;
  if (table.GetDataFile().AllocateRecord(record)) {
    record->InitImage(true);
    record->MarkDirty();
    table.GetDataFile().ReleaseRecord(record);
  }
  table.FlushTable({.WriteDataHeader = true, .WriteIndexHeader = true, .ForceOsFlush = true});
  table.WriteUnlockTable();
}

TEST_F(DataTableTest, CacheMissNoticesAppendOfAnotherProcess) {
  const std::string folder = folder_;
  TForkedChild writer([folder](TForkedChild::TChannel& channel) {
    return RunChild([&] {
      TTableUser user(folder, "PLAIN");
      user.Table().LockRule = kPatientRule;
      for (int appends : {2, 1}) {
        if (channel.Receive() != kGo) return kChildNoMessage;
        for (int i = 0; i < appends; ++i) AppendRecord(user.Table());
        channel.Send(kDone);
      }
      return kChildOk;
    });
  });
  ASSERT_TRUE(writer.Started());
  ASSERT_TRUE(writer.Send(kGo));
  ASSERT_EQ(kDone, writer.Receive());

  TTableUser reader(folder_, "PLAIN");
  TDataTable& table = reader.Table();
  table.LockRule = kPatientRule;
  TDataFile& data = table.GetDataFile();
  ASSERT_EQ(2, table.RecordSlotCount());
  // A cursor operation reads record 1 alone; the miss takes the read lock.
  TRecord* record = nullptr;
  ASSERT_TRUE(data.GetRecord(1, record, ReadForward, 0, false));
  data.ReleaseRecord(record);
  EXPECT_TRUE(table.IsReadLocked());
  table.ReadUnlockTable();

  ASSERT_TRUE(writer.Send(kGo));
  ASSERT_EQ(kDone, writer.Receive());
  // Cached records are still served without looking at the file.
  ASSERT_TRUE(data.GetRecord(1, record, ReadForward, 0, false));
  data.ReleaseRecord(record);
  EXPECT_EQ(2, table.RecordSlotCount());
  // The next miss notices the change: no record, caches dropped, new header.
  EXPECT_FALSE(data.GetRecord(2, record, ReadForward, 0, false));
  EXPECT_EQ(nullptr, record);
  EXPECT_EQ(0u, data.CachedRecordCount());
  EXPECT_EQ(3, table.RecordSlotCount());
  // The restarted movement reads under the read lock it already holds.
  ASSERT_TRUE(data.GetRecord(3, record, ReadForward, 0, false));
  EXPECT_EQ(3, record->RecordNumber());
  data.ReleaseRecord(record);
  table.ReadUnlockTable();
  EXPECT_EQ(kChildOk, writer.Wait());
}

TEST_F(DataTableTest, FlushMarksTheTableWritten) {
  TTableUser user(folder_, "PLAIN");
  TDataTable& table = user.Table();
  EXPECT_FALSE(table.Written());
  table.WriteLockTable();
  const int32_t before = StoredChangeCount(Path("PLAIN", ".DAT"));
  table.FlushTable(
      {.Trim = true, .WriteDataHeader = true, .WriteIndexHeader = true, .ForceOsFlush = true});
  table.WriteUnlockTable();
  EXPECT_TRUE(table.Written());
  EXPECT_EQ(before + 1, StoredChangeCount(Path("PLAIN", ".DAT")));
  table.ClearWritten();
  // Nothing pending, nothing asked for: nothing written.
  table.FlushTable();
  EXPECT_FALSE(table.Written());
  EXPECT_EQ(before + 1, StoredChangeCount(Path("PLAIN", ".DAT")));

  // Discarding drops the pending header and re-reads the stored one.
  table.MarkTableDirty({.Data = true, .Index = true});
  table.DiscardTableBuffers({.Trim = true, .Reread = true});
  EXPECT_EQ(before + 1, table.DataChangeCount());
  table.FlushTable();
  EXPECT_EQ(before + 1, StoredChangeCount(Path("PLAIN", ".DAT")));
}

}  // namespace
}  // namespace strata
