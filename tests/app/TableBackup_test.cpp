/*
 * Tests backing up and restoring project tables: which tables each sync option can change, copying
 * a table's files into a new stamped folder under a parent, removing a partial copy when a backup
 * fails, and refusing to back up or restore a table that is held elsewhere or read-only. The
 * fixture builds a project folder "Gulf" whose WELL record carries a BLOB, so WELL has .DAT, .IDX
 * and .BLB files. BackupTables takes the database folder, the table names, the parent, the project
 * folder and a clock value, and returns the folder it made. BackupContents reads that folder back
 * into the table list that RestoreTables takes.
 */
#include "app/TableBackup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "SyncProjectFixture.h"
#include "TempFolder.h"
#include "app/BackupManifest.h"
#include "app/TableRestore.h"
#include "components/StrataDatabase.h"
#include "components/StrataSession.h"
#include "components/StrataTable.h"
#include "platform/OsFile.h"
#include "support/ForkedChild.h"

namespace morvasync {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace morvasync::testing;

// 2024-03-01 12:00:00 UTC.
constexpr int64_t kNow = 1709294400;

// Each option maps to the tables it can write, in an order fixed by TablesChangedBy rather than by
// the options set: the last case sets Loc after the tops options, yet LOCAT comes second. A table
// that several options touch appears once.
TEST(TableBackupTest, TheTablesEachChoiceMayChange) {
  const struct {
    const char* Name;
    TSyncOptions Options;
    std::vector<std::string> Tables;
  } cases[] = {
      {"nothing", {}, {}},
      {"well headers", {.Well = true}, {"WELL"}},
      {"locations", {.Loc = true}, {"LOCAT"}},
      {"existing tops", {.UpdateTops = true}, {"ZDATA"}},
      {"new tops", {.AddTops = true}, {"ZFLDDEF", "ZDATA"}},
      {"well zone items", {.WellZone = true}, {"ZFLDDEF", "ZDATA"}},
      {"new zones", {.Zones = true}, {"ZONEDEF"}},
      {"new user zone items", {.NewZoneItems = true}, {"ZFLDDEF", "ZDATA"}},
      {"existing user zone items", {.ZoneItems = true}, {"ZDATA"}},
      {"each table once",
       {.Well = true, .UpdateTops = true, .AddTops = true, .Loc = true, .Zones = true},
       {"WELL", "LOCAT", "ZFLDDEF", "ZDATA", "ZONEDEF"}},
  };
  // EXPECT_EQ compares whole vectors, so order counts as well as content; the case name is printed
  // on failure.
  for (const auto& c : cases) EXPECT_EQ(TablesChangedBy(c.Options), c.Tables) << c.Name;
}

class TableBackupFilesTest : public ::testing::Test {
 protected:
  // The writer is a temporary, destroyed at the end of the statement, unlike the scoped writer in
  // the restore test, which must stay alive to hold WELL open.
  TableBackupFilesTest() : temp_("morvasync-backup"), project_(temp_ / "Gulf") {
    CreateProjectTables(project_);
    TProjectWriter(project_)
        .Well(1, "UWI-1")
        .Add("WELL", {{"WSN", 1}, {"CHGDATE", 45000.0}, {"REMARKS", TBlobValue{"first"}}});
  }

  strata_test::TTempFolder temp_;
  std::string project_;
};

TEST_F(TableBackupFilesTest, CopiesEachTablesFilesIntoANewDatedFolder) {
  const std::string parent = temp_ / "backups";
  const std::string first = BackupTables(project_ + "/DB", {"WELL", "UWI"}, parent, project_, kNow);
  // The second call passes the project folder with a trailing slash and still gets the same name
  // stem, so its result differs from the first only by the "-2" suffix.
  const std::string second = BackupTables(project_ + "/DB", {"WELL"}, parent, project_ + "/", kNow);
  EXPECT_EQ(fs::path(first).parent_path(), fs::path(parent));
  // rfind from position 0 is a starts-with check: the name begins with the project folder's name
  // followed by a stamp taken from kNow.
  EXPECT_EQ(fs::path(first).filename().string().rfind("Gulf-2024030", 0), 0u) << first;
  // Started within the same second, the second backup gets a folder of its own.
  EXPECT_EQ(second, first + "-2");

  // ProjectFiles maps each file name to its contents, so each copy except the manifest must match
  // its source byte for byte.
  const std::map<std::string, std::string> files = ProjectFiles(project_);
  std::vector<std::string> copied;
  for (const auto& entry : fs::directory_iterator(first)) {
    const std::string name = entry.path().filename().string();
    copied.push_back(name);
    if (name != kBackupManifestName) {
      EXPECT_EQ(ReadFile(entry.path().string()), files.at(name)) << name;
    }
  }
  std::sort(copied.begin(), copied.end());
  // "UWI" has no BLOB field and so no BLOB file; the manifest marks the
  // backup complete.
  EXPECT_THAT(copied, ElementsAre(kBackupManifestName, "UWI.DAT", "UWI.IDX", "WELL.BLB", "WELL.DAT",
                                  "WELL.IDX"));
}

// The parent did not exist before this call; BackupTables creates it, and after the failure it
// stays, empty. Only the stamped folder holding the partial copies is removed.
TEST_F(TableBackupFilesTest, AFailedBackupLeavesNoFolderBehind) {
  const std::string parent = temp_ / "backups";
  // "NOSUCH" cannot be opened: the copies made before it are removed.
  EXPECT_THROW(BackupTables(project_ + "/DB", {"WELL", "NOSUCH"}, parent, project_, kNow),
               std::exception);
  ASSERT_TRUE(fs::is_directory(parent));
  EXPECT_TRUE(fs::is_empty(parent));

  // A parent that cannot be a folder.
  WriteFile(temp_ / "file", "x");
  // temp_/file is a regular file, so no backup folder can be made under it, and the error must be
  // a std::runtime_error.
  EXPECT_THROW(BackupTables(project_ + "/DB", {"WELL"}, temp_ / "file", project_, kNow),
               std::runtime_error);
}

TEST_F(TableBackupFilesTest, ATableHeldExclusivelyElsewhereCannotBeBackedUp) {
  // The forked child opens WELL exclusively through its own session, database and table objects,
  // sends 'o', then blocks until it receives any byte, so the hold lasts for as long as the parent
  // needs it.
  strata_test::TForkedChild holder([&](strata_test::TForkedChild::TChannel& channel) {
    strata::TStrataSession session;
    strata::TStrataDatabase database;
    strata::TStrataTable table;
    session.SetSessionName("Holder");
    database.SetSessionName("Holder");
    database.SetDatabaseName("Holder");
    database.SetDirectory(project_ + "/DB");
    table.SetSessionName("Holder");
    table.SetDatabaseName("Holder");
    table.SetTableName("WELL");
    table.SetExclusive(true);
    table.Open();
    channel.Send('o');
    channel.Receive();
    table.Close();
    return 0;
  });
  // Waiting for 'o' guarantees the table is held before the backup tries to open it.
  ASSERT_EQ(holder.Receive(), 'o');
  // The engine's own error type comes through unchanged, and, as with any other failure, no
  // stamped folder is left behind.
  EXPECT_THROW(BackupTables(project_ + "/DB", {"WELL"}, temp_ / "backups", project_, kNow),
               strata::EStrataEngineError);
  EXPECT_TRUE(fs::is_empty(temp_ / "backups"));
  // Any byte releases the child; Wait returns its exit status, which is the lambda's 0.
  holder.Send('q');
  EXPECT_EQ(holder.Wait(), 0);
}

TEST_F(TableBackupFilesTest, RestorePutsTheFilesBackAndRefusesATableInUse) {
  const std::string backup =
      BackupTables(project_ + "/DB", {"WELL"}, temp_ / "backups", project_, kNow);
  // Taken right after the backup, this snapshot equals the backed-up files; the next write adds
  // WSN 2 with a BLOB and changes them.
  const std::map<std::string, std::string> before = ProjectFiles(project_);
  TProjectWriter(project_).Add("WELL", {{"WSN", 2}, {"REMARKS", TBlobValue{"second"}}});
  const std::map<std::string, std::string> changed = ProjectFiles(project_);
  ASSERT_TRUE(changed != before);

  // BackupContents gives one entry per table that was backed up.
  const std::vector<TBackupTable> tables = BackupContents(backup);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].Name, "WELL");
  {
    // Open in this process is open all the same.
    TProjectWriter writer(project_);
    writer.Add("LCKFLDS", {{"WSN", 1}, {"FID", -130}, {"LOCKED", 1}});
    writer.Add("WELL", {{"WSN", 3}});
    const std::map<std::string, std::string> in_use = ProjectFiles(project_);
    // While writer is alive and has written to WELL, the restore must throw and leave every
    // project file exactly as it was.
    EXPECT_THROW(RestoreTables(tables, project_ + "/DB"), std::runtime_error);
    EXPECT_TRUE(ProjectFiles(project_) == in_use);
  }

  // A read-only file is not mistaken for one in use.
  const std::map<std::string, std::string> closed = ProjectFiles(project_);
  // A read-only index must fail with a message that names read-only, which keeps it apart from the
  // in-use failure above.
  ASSERT_EQ(strata::OsSetReadOnlyAttribute(project_ + "/DB/WELL.IDX", true), 0);
  // try/catch is used instead of EXPECT_THROW so the message can be checked; ADD_FAILURE records
  // the case where nothing is thrown.
  try {
    RestoreTables(tables, project_ + "/DB");
    ADD_FAILURE() << "restored over a read-only file";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("read-only"));
  }
  // The attribute is cleared before the final restore, which would otherwise fail in the same way.
  // The comparison shows the refused restore wrote nothing.
  ASSERT_EQ(strata::OsSetReadOnlyAttribute(project_ + "/DB/WELL.IDX", false), 0);
  EXPECT_TRUE(ProjectFiles(project_) == closed);

  // The restore returns one entry per file put back: WELL's .DAT, .IDX and .BLB. Each now matches
  // the snapshot taken after the backup, so the records for WSN 2 and 3 are gone.
  EXPECT_THAT(RestoreTables(tables, project_ + "/DB"), ::testing::SizeIs(3));
  for (const char* name : {"WELL.DAT", "WELL.IDX", "WELL.BLB"}) {
    EXPECT_EQ(ProjectFiles(project_).at(name), before.at(name)) << name;
  }
  EXPECT_THAT(VerifyProject(project_), IsEmpty());
}

TEST_F(TableBackupFilesTest, ABackupWhoseCopyWasCutShortIsNeverRestored) {
  const std::string backup =
      BackupTables(project_ + "/DB", {"WELL", "UWI"}, temp_ / "backups", project_, kNow);
  // Two entries show that the manifest was readable before the files are removed.
  ASSERT_THAT(BackupContents(backup), ::testing::SizeIs(2));
  // As a backup killed after its first table: the second table's files and
  // the manifest written last are not there yet.
  for (const char* name : {"WELL.DAT", "WELL.IDX", "WELL.BLB", kBackupManifestName})
    fs::remove(fs::path(backup) / name);
  // Only UWI's files remain. Without the manifest, which marks a backup complete, the folder must
  // be rejected.
  EXPECT_THROW(BackupContents(backup), std::runtime_error);
}

// Three folders that fail for different reasons: one that does not exist, one with no files, and
// one with a table file but no manifest.
TEST(TableRestoreTest, BackupFoldersThatCannotBeRestored) {
  strata_test::TTempFolder temp("morvasync-restore");
  EXPECT_THROW(BackupContents(temp / "missing"), std::runtime_error);
  fs::create_directories(temp / "empty");
  EXPECT_THROW(BackupContents(temp / "empty"), std::runtime_error);
  WriteFile(temp / "partial/WELL.DAT", "data");
  EXPECT_THROW(BackupContents(temp / "partial"), std::runtime_error);
}

}  // namespace
}  // namespace morvasync
