/*
 * Tests how a data directory hands out one shared table object per table name and in-memory flag,
 * counts that object's users, refuses clashing exclusive opens, frees the object on its last
 * close, and finds or deletes table files. Most tests use TFakeTable, built by a factory set on
 * the session, which records every creation, open, close and delete in a TTableLog so the tests
 * can count what the directory did. The fixture opens one directory per test. TableFilesOnDisk
 * checks file lookup and temporary names against real files in a fresh folder. RealTables repeats
 * the sharing, refusal and cleanup checks with the real table factory on a real WELL table.
 */
#include "engine/DataDirectory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/DataSession.h"
#include "engine/DataTable.h"
#include "engine/base/PathText.h"
#include "engine/files/FileList.h"
#include "engine/files/TableCreator.h"
#include "platform/HostEnvironment.h"
#include "support/TempFolder.h"

namespace strata {
namespace {

namespace fs = std::filesystem;

// What the fake tables did, shared by all fakes of one test.
struct TTableLog {
  // Each constructor and destructor run is counted, so created minus destroyed is the number of
  // fake objects still alive.
  int created = 0;
  int destroyed = 0;
  // Every CloseFiles call counts in closes; only calls that pass discard also count in discards.
  int closes = 0;
  int discards = 0;
  std::vector<std::string> deleted;  // names whose files were deleted
  std::vector<std::string> failing;  // names whose files cannot be opened
};

// A shared table object whose "files" are a user count.
class TFakeTable : public TSharedTable {
 public:
  // The object counts itself as created as soon as the factory builds it, before any open, so a
  // failed open still shows one creation.
  TFakeTable(TDataDirectory& directory, const std::string& name, TTableLog& log)
      : TSharedTable(directory, name), log_(log) {
    ++log_.created;
  }
  ~TFakeTable() override { ++log_.destroyed; }

  // The failing list is checked by exact name against GetTableName, and a match raises the
  // not-found error naming this directory's path and this table; otherwise one more user is
  // recorded.
  void OpenFiles() override {
    for (const std::string& name : log_.failing) {
      if (name == GetTableName()) {
        RaiseEngineError(STRATA_OSENOENT, {.DatabaseName = GetDirectory().GetDirectoryPath(),
                                           .TableName = GetTableName()});
      }
    }
    // The user count stands in for open files, and GetOpenCount reports it back to the directory.
    ++users_;
  }
  void CloseFiles(bool discard) override {
    // The guard keeps the count at zero, not negative, if a close comes with no users left.
    if (users_ > 0) --users_;
    ++log_.closes;
    if (discard) ++log_.discards;
  }
  int32_t GetOpenCount() const override { return users_; }
  // The name carries a mark for the in-memory object, so a test can tell which of the two variants
  // was deleted.
  void DeleteFiles() override {
    log_.deleted.push_back(GetTableName() + (InMemory ? " (memory)" : ""));
  }

 private:
  TTableLog& log_;
  int32_t users_ = 0;
};

// A table factory that makes fake tables logging into log.
TSharedTableFactory FakeTables(TTableLog& log) {
  // The log is captured by reference, so it must outlive every session or process-wide setting
  // that holds this factory.
  return [&log](TDataDirectory& directory, const std::string& name) {
    return std::make_unique<TFakeTable>(directory, name, log);
  };
}

class DataDirectoryTest : public ::testing::Test {
 protected:
  // The factory is set before the directory is opened, so every table object this directory
  // creates logs into log_.
  DataDirectoryTest() : session_(std::make_unique<TDataSession>()) {
    session_->SetTableFactory(FakeTables(log_));
    directory_ = &session_->OpenDataDirectory("", "/projects/north/DB");
  }

  // The return code is kept in last_result_; the returned pointer stays null when the open is
  // refused.
  TSharedTable* Open(const char* name, bool exclusive = false, bool in_memory = false,
                     uint32_t flags = OPENTABLE_NONE) {
    TSharedTable* table = nullptr;
    last_result_ = directory_->OpenSharedTable(
        name, {.InMemory = in_memory, .Exclusive = exclusive, .Flags = flags}, table);
    return table;
  }

  // Declared before session_, so it is destroyed after it, and the fakes freed along with the
  // session still write into a live log.
  TTableLog log_;
  std::unique_ptr<TDataSession> session_;
  TDataDirectory* directory_ = nullptr;
  int32_t last_result_ = 0;
};

// Lookup trims and ignores case: "  well " finds the WELL object, which keeps the name it was
// first opened with, and one object now has 2 users.
TEST_F(DataDirectoryTest, CursorsOfOneSessionShareOneTableObject) {
  TSharedTable* first = Open("WELL");
  TSharedTable* second = Open("  well ");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->GetOpenCount(), 2);
  EXPECT_EQ(first->GetTableName(), "WELL");
  EXPECT_EQ(log_.created, 1);
  EXPECT_EQ(directory_->GetSharedTables().size(), 1u);

  // The in-memory flag is part of the identity.
  TSharedTable* in_memory = Open("WELL", false, true);
  // The in-memory open makes a second object, and FindSharedTable picks between the two by the
  // flag without opening anything.
  EXPECT_NE(in_memory, first);
  EXPECT_TRUE(in_memory->InMemory);
  EXPECT_EQ(directory_->FindSharedTable("well", true), in_memory);
  EXPECT_EQ(directory_->FindSharedTable("well", false), first);
}

// Each case gets a fresh session and log, so the first open always succeeds and only the second
// open is under test.
TEST_F(DataDirectoryTest, ExclusivityBetweenCursors) {
  struct Case {
    const char* what;
    bool first_exclusive;
    bool second_exclusive;
    uint32_t second_flags;
    bool shared;
  };
  // Only the override flag lets an exclusive request join an exclusively held table. A refused
  // open returns the negated access error, leaves the output null and keeps the first table at 1
  // user.
  const Case cases[] = {
      {"both shared", false, false, OPENTABLE_NONE, true},
      {"held exclusively", true, false, OPENTABLE_NONE, false},
      {"exclusive request meets a user", false, true, OPENTABLE_NONE, false},
      {"both exclusive", true, true, OPENTABLE_NONE, false},
      {"clone of the exclusive cursor", true, true, OPENTABLE_EXCLUSIVE_OVERRIDE, true},
  };
  for (const Case& c : cases) {
    TDataSession session;
    TTableLog log;
    session.SetTableFactory(FakeTables(log));
    TDataDirectory& directory = session.OpenDataDirectory("", "/p/DB");
    TSharedTable* first = nullptr;
    ASSERT_EQ(directory.OpenSharedTable("ZDATA", {.Exclusive = c.first_exclusive}, first), 0);
    TSharedTable* second = nullptr;
    const int32_t result = directory.OpenSharedTable(
        "ZDATA", {.Exclusive = c.second_exclusive, .Flags = c.second_flags}, second);
    if (c.shared) {
      EXPECT_EQ(result, 0) << c.what;
      EXPECT_EQ(second, first) << c.what;
      EXPECT_EQ(first->GetOpenCount(), 2) << c.what;
    } else {
      EXPECT_EQ(result, -STRATA_OSEACCES) << c.what;
      EXPECT_EQ(second, nullptr) << c.what;
      EXPECT_EQ(first->GetOpenCount(), 1) << c.what;
    }
  }
}

// With 2 users, the first close keeps the object listed and alive. The second close unlists and
// destroys it. Each close calls CloseFiles once, and only the second passes discard.
TEST_F(DataDirectoryTest, LastCloseFreesTheTableObject) {
  TSharedTable* table = Open("LOCAT");
  Open("LOCAT");
  EXPECT_EQ(directory_->CloseSharedTable(table, false), 0);
  EXPECT_EQ(directory_->GetSharedTables().size(), 1u);
  EXPECT_EQ(log_.destroyed, 0);
  EXPECT_EQ(directory_->CloseSharedTable(table, true), 0);
  EXPECT_TRUE(directory_->GetSharedTables().empty());
  EXPECT_EQ(log_.destroyed, 1);
  EXPECT_EQ(log_.closes, 2);
  EXPECT_EQ(log_.discards, 1);

  // After the last close the next open starts afresh, exclusive this time.
  TSharedTable* again = Open("LOCAT", true);
  // A fresh object, the second one created, takes the exclusive flag from this open.
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->Exclusive);
  EXPECT_EQ(log_.created, 2);
}

// A directory that does not list the table, or a null table, gets the negated not-found code, and
// the table's user count stays at 1.
TEST_F(DataDirectoryTest, ClosingATableOfAnotherDirectoryIsRefused) {
  TSharedTable* table = Open("WELL");
  TDataDirectory& other = session_->OpenDataDirectory("", "/projects/south/DB");
  EXPECT_EQ(other.CloseSharedTable(table, false), -STRATA_OSENOENT);
  EXPECT_EQ(directory_->CloseSharedTable(nullptr, false), -STRATA_OSENOENT);
  EXPECT_EQ(table->GetOpenCount(), 1);
}

// The factory built the object, OpenFiles raised, and the directory destroyed the object and left
// nothing listed before the error reached the caller.
TEST_F(DataDirectoryTest, AFailedOpenLeavesNoTableObjectBehind) {
  log_.failing = {"MISSING"};
  try {
    Open("MISSING");
    ADD_FAILURE() << "no error";
  } catch (const EStrataEngineError& e) {
    EXPECT_EQ(e.ErrorCode, STRATA_OSENOENT);
    EXPECT_EQ(e.TableName, "MISSING");
  }
  EXPECT_TRUE(directory_->GetSharedTables().empty());
  EXPECT_EQ(log_.created, 1);
  EXPECT_EQ(log_.destroyed, 1);
}

// Deleting is refused while a listed table of that name has users, and DeleteFiles is never
// reached.
TEST_F(DataDirectoryTest, DeleteTableFilesRefusesAnOpenTable) {
  TSharedTable* table = Open("ZONEDEF");
  EXPECT_EQ(directory_->DeleteTableFiles("zonedef", false), -STRATA_OSEACCES);
  EXPECT_TRUE(log_.deleted.empty());

  // Another table, and the in-memory table of the same name, are deleted
  // through a throw-away object that is never listed.
  EXPECT_EQ(directory_->DeleteTableFiles(" ZFLDDEF ", false), 0);
  // Other names, and the in-memory variant, are deleted through a temporary object that is freed
  // at once. The recorded "ZFLDDEF" shows the name was trimmed, and the list still holds only
  // ZONEDEF.
  EXPECT_EQ(directory_->DeleteTableFiles("ZONEDEF", true), 0);
  EXPECT_EQ(log_.deleted, (std::vector<std::string>{"ZFLDDEF", "ZONEDEF (memory)"}));
  EXPECT_EQ(directory_->GetSharedTables().size(), 1u);

  directory_->CloseSharedTable(table, false);
  // Once its last user has closed, the same name can be deleted.
  EXPECT_EQ(directory_->DeleteTableFiles("ZONEDEF", false), 0);
}

// Two WELL opens, one UWI and one in-memory SCRATCH make 3 objects with 4 users between them.
TEST_F(DataDirectoryTest, FreeingTheSessionClosesAndFreesEveryTable) {
  Open("WELL");
  Open("WELL");
  Open("UWI");
  TDataDirectory& other = session_->OpenDataDirectory("Memory", "");
  TSharedTable* table = nullptr;
  ASSERT_EQ(other.OpenSharedTable("SCRATCH", {.InMemory = true, .Temporary = true}, table), 0);

  // Freeing the session closes once per user, never with discard, and destroys all 3 objects.
  session_.reset();
  EXPECT_EQ(log_.created, 3);
  EXPECT_EQ(log_.destroyed, 3);
  EXPECT_EQ(log_.closes, 4);  // every user closed once
  EXPECT_EQ(log_.discards, 0);
}

// With no session factory and no process-wide factory, opening raises not-initialised and lists
// nothing.
TEST_F(DataDirectoryTest, WithoutATableFactoryOpeningIsNotInitialised) {
  // The real table object installs its factory when it is linked in; take it
  // away for this test and put it back afterwards.
  const TSharedTableFactory installed = GetSharedTableFactory();
  SetSharedTableFactory(nullptr);
  TDataSession session;
  TDataDirectory& directory = session.OpenDataDirectory("", "/p/DB");
  TSharedTable* table = nullptr;
  try {
    directory.OpenSharedTable("WELL", {}, table);
    ADD_FAILURE() << "no error";
  } catch (const EStrataEngineError& e) {
    EXPECT_EQ(e.ErrorCode, STRATA_NOTINITIALIZED);
  }
  EXPECT_TRUE(directory.GetSharedTables().empty());

  // The process-wide factory serves sessions without their own.
  TTableLog log;
  // This session has no factory of its own, so the process-wide one builds the table; the local
  // log stays alive until the installed factory is put back.
  SetSharedTableFactory(FakeTables(log));
  EXPECT_EQ(directory.OpenSharedTable("WELL", {}, table), 0);
  EXPECT_EQ(log.created, 1);
  directory.CloseSharedTable(table, false);
  SetSharedTableFactory(installed);
}

// A client session names the normalised path with its trailing slash, while a session constructed
// with true names the database.
TEST_F(DataDirectoryTest, ErrorsNameTheDirectoryPathOrForServersTheDatabase) {
  EXPECT_EQ(directory_->ErrorDatabaseName(), "/projects/north/DB/");
  TDataSession server(true);
  EXPECT_EQ(server.OpenDataDirectory("North", "/projects/north/DB").ErrorDatabaseName(), "North");
}

// The .DAT extension is matched ignoring case, and only as the last extension. The name is
// trimmed, its case is kept, and an empty directory gives a bare file name.
TEST(TableDataFileName, AddsTheExtensionOnlyWhenMissing) {
  struct Case {
    const char* directory;
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"/p/DB/", "WELL", "/p/DB/WELL.DAT"},         {"/p/DB/", "  WELL  ", "/p/DB/WELL.DAT"},
      {"/p/DB/", "WELL.DAT", "/p/DB/WELL.DAT"},     {"/p/DB/", "well.dat", "/p/DB/well.dat"},
      {"/p/DB/", "WELL.IDX", "/p/DB/WELL.IDX.DAT"}, {"", "SCRATCH", "SCRATCH.DAT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TableDataFileName(c.directory, c.name), c.expected) << c.name;
  }
}

// Table files on disk, in a fresh folder per test.
class TableFilesOnDisk : public ::testing::Test {
 protected:
  // Each test stops here if the temporary folder could not be made.
  void SetUp() override { ASSERT_TRUE(folder_.Created()); }

  // A one-byte file is enough for the existence checks.
  void Touch(const std::string& file_name) { strata_test::WriteFile(folder_ / file_name, "x"); }

  strata_test::TTempFolder folder_{"strata_dir_"};
};

// Only a regular data file makes a table: an index file alone, or a folder named like the data
// file, does not. In-memory lookups ignore disk files, and names match in any case.
TEST_F(TableFilesOnDisk, TableExistsLooksForTheDataFile) {
  Touch("WELL.DAT");
  Touch("UWI.IDX");
  fs::create_directories(folder_ / "LOCAT.DAT");  // a folder is no table
  TDataSession session;
  TDataDirectory& directory = session.OpenDataDirectory("", folder_.Path());
  EXPECT_TRUE(directory.TableExists("WELL", false));
  EXPECT_TRUE(directory.TableExists(" WELL.DAT ", false));
  EXPECT_FALSE(directory.TableExists("UWI", false));
  EXPECT_FALSE(directory.TableExists("LOCAT", false));
  EXPECT_FALSE(directory.TableExists("WELL", true));
  // Projects copied from other systems carry their file names in any case.
  Touch("zonedef.dat");
  EXPECT_TRUE(directory.TableExists("ZONEDEF", false));
}

// Temporary names are the first five digits of the thread id plus the lowest free number: with 0,
// 1 and 3 taken on disk, the result is digits+"2.DAT".
TEST_F(TableFilesOnDisk, TemporaryNamesNeverNameAnExistingTable) {
  const std::string digits = std::to_string(CurrentThreadId()).substr(0, 5);
  Touch(digits + "0.DAT");
  Touch(digits + "1.DAT");
  Touch(digits + "3.DAT");
  TDataSession session;
  TDataDirectory& directory = session.OpenDataDirectory("", folder_.Path());
  const std::string name = directory.MakeTemporaryTableName();
  EXPECT_EQ(name, digits + "2.DAT");
  EXPECT_FALSE(directory.TableExists(name, false));

  // The disk files do not take names in the in-memory store.
  TDataDirectory& memory = session.OpenDataDirectory("Memory", "");
  // The memory directory checks only memory files, so number 0 is still free there.
  EXPECT_EQ(memory.MakeTemporaryTableName(true), digits + "0.DAT");
}

TEST_F(TableFilesOnDisk, InMemoryTablesAreLookedUpAmongTheProcessesMemoryFiles) {
  const std::string digits = std::to_string(CurrentThreadId()).substr(0, 5);
  // A memory file stays listed with its contents after its last handle goes.
  TAbstractFile* file = nullptr;
  // The memory file is created and then detached, and it stays listed so that lookups can find it.
  const int32_t handle = FileList().CreateAndAttach(digits + "0.DAT", {.InMemory = true}, file);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(FileList().DetachFile(file, true, handle), 0);

  TDataSession session;
  TDataDirectory& memory = session.OpenDataDirectory("Memory", "");
  EXPECT_TRUE(memory.TableExists(digits + "0", true));
  EXPECT_FALSE(memory.TableExists(digits + "0", false));
  // Number 0 is taken in memory, so the next free name ends in 1.
  EXPECT_EQ(memory.MakeTemporaryTableName(true), digits + "1.DAT");
  // Deleting by name removes the memory file, after which the table is no longer found.
  EXPECT_EQ(FileList().DeleteByName(digits + "0.DAT", true), 0);
  EXPECT_FALSE(memory.TableExists(digits + "0", true));
}

// The real shared table object on real table files.
class RealTables : public TableFilesOnDisk {
 protected:
  // The real factory is registered process-wide, and WELL is created with the integer key WSN and
  // a 20-character string UWI.
  RealTables() {
    RegisterDataTableFactory();
    CreateTable(
        folder_.Path() + "/", "WELL",
        {{.Name = "WSN", .Type = TypeInteger}, {.Name = "UWI", .Type = TypeString, .Size = 20}},
        {"WSN"}, {});
  }
  // The process-wide factory is cleared so that later tests start without one.
  ~RealTables() override { SetSharedTableFactory(nullptr); }
};

TEST_F(RealTables, TablesAreSharedDeletedAndClosedWithTheirSession) {
  // Comparing the file list count before and after shows that the files were opened and then
  // closed again.
  const size_t files_before = FileList().Count();
  auto session = std::make_unique<TDataSession>();
  TDataDirectory& directory = session->OpenDataDirectory("", folder_.Path());
  ASSERT_TRUE(directory.TableExists("WELL", false));

  TSharedTable* first = nullptr;
  TSharedTable* second = nullptr;
  ASSERT_EQ(directory.OpenSharedTable("WELL", {}, first), 0);
  ASSERT_EQ(directory.OpenSharedTable("well", {}, second), 0);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->GetOpenCount(), 2);
  EXPECT_GT(FileList().Count(), files_before);

  // A missing table raises and leaves nothing behind.
  TSharedTable* missing = nullptr;
  try {
    directory.OpenSharedTable("NOSUCH", {}, missing);
    ADD_FAILURE() << "no error";
  } catch (const EStrataEngineError& e) {
    EXPECT_EQ(e.ErrorCode, STRATA_OSENOENT);
  }
  EXPECT_EQ(directory.GetSharedTables().size(), 1u);

  EXPECT_EQ(directory.DeleteTableFiles("WELL", false), -STRATA_OSEACCES);
  EXPECT_TRUE(directory.TableExists("WELL", false));

  // Freeing the session closes the files of the table it still held.
  session.reset();
  // Tearing down the session closed every file the still-open WELL held.
  EXPECT_EQ(FileList().Count(), files_before);

  TDataSession later;
  TDataDirectory& again = later.OpenDataDirectory("", folder_.Path());
  // A new session with no users may delete WELL, and its index file goes with it.
  EXPECT_EQ(again.DeleteTableFiles("WELL", false), 0);
  EXPECT_FALSE(again.TableExists("WELL", false));
  EXPECT_FALSE(fs::exists(folder_ / "WELL.IDX"));
}

}  // namespace
}  // namespace strata
