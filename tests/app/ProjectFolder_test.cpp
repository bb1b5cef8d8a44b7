/*
 * Tests how a folder is accepted as a project and how its settings file is read.
 * CheckProjectFolder runs its checks in a fixed order and reports the first that fails, filling
 * the TProjectIni only when every check passes. LoadProjectIni reads the PROJDEF keys into four
 * lines in a fixed order, with the key spelling normalized. The path helpers derive the ini file,
 * the DB folder and the folder of a picked file. Fixtures are built inside a TTempFolder with
 * MakeProject and WriteFile.
 */
#include "app/ProjectFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/TempFolder.h"

namespace morvasync {
namespace {

using testing::MakeProject;
using testing::TTempFolder;
using testing::WriteFile;

// Each fixture folder lacks one part, so the result shows which check runs first. NoDb has an ini
// but no DB folder and gives NoDbFolder, while NoIni has a DB folder but no ini and gives
// NoProjectIni, so the DB check comes before the ini check.
TEST(ProjectFolderTest, ChecksStopAtTheFirstFailure) {
  TTempFolder dir;
  MakeProject(dir / "Good", "ProjectName=Good\r\n");
  MakeProject(dir / "NoIni", "");
  // MakeProject creates NoIni/NoIni.ini, so removing it leaves every other part in place.
  std::filesystem::remove(dir / "NoIni/NoIni.ini");
  WriteFile(dir / "NoDb/NoDb.ini", "[PROJDEF]\r\nProjectName=x\r\n");
  // The DB folder holds WELL.DAT but not UWI.DAT, so only the marker check can fail here.
  WriteFile(dir / "NoUwi/DB/WELL.DAT", "");
  WriteFile(dir / "NoUwi/NoUwi.ini", "[PROJDEF]\r\nProjectName=x\r\n");
  // DB exists here, but as a plain file, and this still counts as no DB folder.
  WriteFile(dir / "DbIsFile/DB", "");
  // Proj is accepted only with Proj/Proj.ini, not with another ini file.
  MakeProject(dir / "Proj", "");
  std::filesystem::rename(dir / "Proj/Proj.ini", dir / "Proj/Other.ini");

  // The cases include a trailing slash and an empty path; the empty path is reported as a missing
  // folder.
  struct {
    std::string Folder;
    TProjectCheck Expected;
  } const cases[] = {
      {dir / "Good", TProjectCheck::Ok},
      {dir / "Good/", TProjectCheck::Ok},
      {dir / "Missing", TProjectCheck::NoFolder},
      {"", TProjectCheck::NoFolder},
      {dir / "NoDb", TProjectCheck::NoDbFolder},
      {dir / "DbIsFile", TProjectCheck::NoDbFolder},
      {dir / "NoUwi", TProjectCheck::NotDbProject},
      {dir / "NoIni", TProjectCheck::NoProjectIni},
      {dir / "Proj", TProjectCheck::NoProjectIni},
  };
  for (const auto& c : cases) {
    // Labels any failure with the folder being checked, since the loop shares one assertion site.
    SCOPED_TRACE(c.Folder);
    TProjectIni ini;
    EXPECT_EQ(CheckProjectFolder(c.Folder, ini), c.Expected);
    // The ini is filled only on Ok, so its lines must stay empty after every failed check.
    EXPECT_EQ(ini.Lines.empty(), c.Expected != TProjectCheck::Ok);
  }
}

// Projects copied from Windows: the DB folder, UWI.DAT and the project
// settings file in any letter case.
TEST(ProjectFolderTest, ProjectPartsAreFoundWhateverTheirCase) {
  TTempFolder dir;
  struct {
    std::string Folder;
    std::string Db;
    std::string Marker;
    std::string Ini;
  } const cases[] = {
      {"P1", "db", "UWI.DAT", "P1.ini"},
      {"P2", "DB", "uwi.dat", "P2.ini"},
      {"P3", "DB", "UWI.DAT", "p3.INI"},
      {"P4", "Db", "Uwi.Dat", "P4.Ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Folder);
    const std::string folder = dir / c.Folder;
    WriteFile(folder + "/" + c.Db + "/" + c.Marker, "");
    // The section and key are written in lower case to show that they still match PROJDEF and
    // ProjectName.
    WriteFile(folder + "/" + c.Ini, "[projdef]\r\nprojectname=" + c.Folder + "\r\n");
    TProjectIni ini;
    EXPECT_EQ(CheckProjectFolder(folder, ini), TProjectCheck::Ok);
    // NameLine always uses the spelling "ProjectName=", whatever case the file used.
    EXPECT_EQ(ini.NameLine, "ProjectName=" + c.Folder);
    // The DB folder comes back with its on-disk case, so P4 gives folder + "/Db" and not "/DB".
    EXPECT_EQ(ProjectDbFolder(folder), folder + "/" + c.Db);
  }
}

// Spaces around the key and the value are trimmed and surrounding double quotes are dropped, so
// "ProjectName = Gulf " reads the same as "ProjectName=Gulf".
TEST(ProjectFolderTest, NamesAreReadAsWindowsReadsThem) {
  TTempFolder dir;
  MakeProject(dir / "Spaced", "ProjectName = Gulf \r\nDescription=\"Main field\"\r\n");
  MakeProject(dir / "Plain", "ProjectName=Gulf\r\n");
  const auto spaced = LoadProjectIni(dir / "Spaced");
  const auto plain = LoadProjectIni(dir / "Plain");
  ASSERT_TRUE(spaced && plain);
  EXPECT_EQ(spaced->NameLine, plain->NameLine);
  EXPECT_EQ(spaced->Lines[1], "Description=Main field");
}

// The flag picks between source and target wording, which only the NoProjectIni message shows; Ok
// has no message.
TEST(ProjectFolderTest, MessagesOfTheChecks) {
  EXPECT_EQ(ProjectCheckMessage(TProjectCheck::NoFolder, true), "Unable to find folder");
  EXPECT_EQ(ProjectCheckMessage(TProjectCheck::NoDbFolder, false),
            "Folder does not contain DB directory");
  EXPECT_EQ(ProjectCheckMessage(TProjectCheck::NotDbProject, true), "Project is not a DBI project");
  EXPECT_EQ(ProjectCheckMessage(TProjectCheck::NoProjectIni, true),
            "Unable to locate project INI file in source folder");
  EXPECT_EQ(ProjectCheckMessage(TProjectCheck::NoProjectIni, false),
            "Unable to locate project INI file in target folder");
  EXPECT_EQ(ProjectCheckMessage(TProjectCheck::Ok, false), "");
}

// Lines come out in the order ProjectName, Description, DateAccessed, LastAccessedBy whatever the
// file order, with "lastaccessedby" respelled. The ProjectName under [OTHER] is ignored because
// only PROJDEF is read.
TEST(ProjectFolderTest, ReadsTheFourProjectLines) {
  TTempFolder dir;
  MakeProject(dir / "Gulf",
              "lastaccessedby=ann\r\nProjectName=Gulf Coast\r\nDescription=Wells\r\n"
              "DateAccessed=2024-01-02\r\n[OTHER]\r\nProjectName=wrong\r\n");
  const auto ini = LoadProjectIni(dir / "Gulf");
  ASSERT_TRUE(ini);
  EXPECT_EQ(ini->Lines,
            (std::vector<std::string>{"ProjectName=Gulf Coast", "Description=Wells",
                                      "DateAccessed=2024-01-02", "LastAccessedBy=ann"}));
  EXPECT_EQ(ini->NameLine, "ProjectName=Gulf Coast");
}

// An absent key still yields its line with an empty value, so Lines keeps four entries and
// LastAccessedBy stays at index 3.
TEST(ProjectFolderTest, MissingProjectNameStillNamesTheProject) {
  TTempFolder dir;
  MakeProject(dir / "Anon", "Description=none\r\n");
  const auto ini = LoadProjectIni(dir / "Anon");
  ASSERT_TRUE(ini);
  EXPECT_EQ(ini->NameLine, "ProjectName=");
  EXPECT_EQ(ini->Lines[1], "Description=none");
  EXPECT_EQ(ini->Lines[3], "LastAccessedBy=");
}

// The ini is named after the folder's last component once any trailing slash is dropped. "/" and
// relative paths have no such name and give "". FolderOfChosenFile drops the last component, so
// "/file" gives "/" and "file" gives "".
TEST(ProjectFolderTest, PathsOfAProject) {
  struct {
    std::string Folder;
    std::string Ini;
  } const cases[] = {
      {"/x/Proj", "/x/Proj/Proj.ini"},
      {"/x/Proj/", "/x/Proj/Proj.ini"},
      {"/Proj", "/Proj/Proj.ini"},
      {"/", ""},
      {"Proj", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ProjectIniPath(c.Folder), c.Ini) << c.Folder;
  EXPECT_EQ(ProjectDbFolder("/x/Proj"), "/x/Proj/DB");
  EXPECT_EQ(ProjectDbFolder("/x/Proj/"), "/x/Proj/DB");
  EXPECT_EQ(FolderOfChosenFile("/x/Proj/Choose Source Morva Project"), "/x/Proj");
  EXPECT_EQ(FolderOfChosenFile("/x/Proj/DB/UWI.DAT"), "/x/Proj/DB");
  EXPECT_EQ(FolderOfChosenFile("/file"), "/");
  EXPECT_EQ(FolderOfChosenFile("file"), "");
}

}  // namespace
}  // namespace morvasync
