/*
 * Tests WriteSyncSettings and ReadSyncSettings, which store a run choice in a settings file with
 * [SOURCE], [TARGET] and [OPTIONS] sections. The tests cover exact output on a fresh file,
 * rewriting an existing file in place, how option values and key case are read, and the errors a
 * write raises.
 */
#include "app/SyncSettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "app/TempFolder.h"

namespace morvasync {
namespace {

using testing::ReadFile;
using testing::TTempFolder;
using testing::WriteFile;

// Each stored name is the project file's whole name line, so the key appears twice, and an empty
// name after "=" is kept. The eight options are written as 1 or 0 in a fixed key order, and
// reading the file back restores every field.
TEST(SyncSettingsTest, WritesTheTwelveKeysInOrderWithTheNameLineAsItIs) {
  TTempFolder dir;
  TRunChoice s;
  s.SourceName = "ProjectName=Gulf";
  s.SourcePath = "/data/Gulf";
  s.TargetName = "ProjectName=";
  s.TargetPath = "/data/Copy";
  s.Options.Well = true;
  s.Options.AddTops = true;
  s.Options.WellZone = true;
  const std::string path = dir / "MorvaSync.ini";
  WriteSyncSettings(path, s);
  EXPECT_EQ(ReadFile(path),
            "[SOURCE]\r\n"
            "ProjectName=ProjectName=Gulf\r\n"
            "ProjectPath=/data/Gulf\r\n"
            "[TARGET]\r\n"
            "ProjectName=ProjectName=\r\n"
            "ProjectPath=/data/Copy\r\n"
            "[OPTIONS]\r\n"
            "UpdateWells=1\r\n"
            "UpdateTops=0\r\n"
            "AddTops=1\r\n"
            "Locations=0\r\n"
            "NewZoneItems=0\r\n"
            "ZoneItems=0\r\n"
            "Zones=0\r\n"
            "WellZone=1\r\n");

  TRunChoice back;
  ASSERT_TRUE(ReadSyncSettings(path, back));
  EXPECT_EQ(back.SourceName, s.SourceName);
  EXPECT_EQ(back.SourcePath, s.SourcePath);
  EXPECT_EQ(back.TargetName, s.TargetName);
  EXPECT_EQ(back.TargetPath, s.TargetPath);
  EXPECT_EQ(back.Options, s.Options);
}

// An existing file keeps its comment, its unknown key and its lower-case section and key names.
// Matching keys are found regardless of case and get their new values where they stand.
TEST(SyncSettingsTest, RewritingKeepsForeignLinesAndUpdatesValuesInPlace) {
  TTempFolder dir;
  const std::string path = dir / "MorvaSync.ini";
  WriteFile(path, "; kept\r\n[options]\r\nzones=1\r\nExtra=x\r\n[source]\r\nprojectpath=/old\r\n");
  TRunChoice s;
  s.SourcePath = "/new";
  WriteSyncSettings(path, s);
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("; kept\r\n[options]\r\nzones=0\r\nExtra=x\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("projectpath=/new\r\n"), std::string::npos) << text;
}

// Only the value 1 sets an option: 2, "yes" and -1 all read as false. A value in the file also
// replaces what the choice held before.
TEST(SyncSettingsTest, OnlyOneChecksABox) {
  TTempFolder dir;
  const std::string path = dir / "MorvaSync.ini";
  WriteFile(path,
            "[OPTIONS]\r\nAddTops=2\r\nUpdateTops=1\r\nUpdateWells=yes\r\nLocations=-1\r\n"
            "ZONES=1\r\n");
  TRunChoice s;
  s.Options.AddTops = true;  // overwritten by what the file says
  ASSERT_TRUE(ReadSyncSettings(path, s));
  EXPECT_FALSE(s.Options.AddTops);
  EXPECT_TRUE(s.Options.UpdateTops);
  EXPECT_FALSE(s.Options.Well);
  EXPECT_FALSE(s.Options.Loc);
  EXPECT_TRUE(s.Options.Zones);  // keys match whatever their case
  EXPECT_EQ(s.SourceName, "");
  EXPECT_EQ(s.TargetPath, "");
}

// A missing file makes the read return false and leaves the choice as it was.
TEST(SyncSettingsTest, MissingFileIsNotAnError) {
  TTempFolder dir;
  TRunChoice s;
  s.SourceName = "kept";
  EXPECT_FALSE(ReadSyncSettings(dir / "MorvaSync.ini", s));
  EXPECT_EQ(s.SourceName, "kept");
}

TEST(SyncSettingsTest, UnwritableFileRaisesAnError) {
  // The superuser can write into a read-only folder, so the test cannot show the error then.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TTempFolder dir;
  // The folder is made read-and-enter only, so creating the file in it must fail.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0500), 0);
  EXPECT_THROW(WriteSyncSettings(dir / "MorvaSync.ini", TRunChoice{}), std::runtime_error);
  // Restores the owner's write permission on the folder; this runs even when the expectation above
  // fails.
  chmod(dir.Path().c_str(), 0700);
}

TEST(SyncSettingsTest, WriteIntoAMissingFolderRaisesAnError) {
  TTempFolder dir;
  // The write does not create a missing parent folder; it throws instead.
  EXPECT_THROW(WriteSyncSettings(dir / "gone/MorvaSync.ini", TRunChoice{}), std::runtime_error);
}

}  // namespace
}  // namespace morvasync
