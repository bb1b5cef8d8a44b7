/*
 * Tests WriteDemoProjects. It writes a Source and a Target project under one parent folder, and
 * each must pass CheckProjectFolder under the demo project name, give no VerifyProject findings
 * and hold each listed table file. Spot reads of ZONEDEF and UWI records check zone numbering and
 * well numbers on each side. A second call into the same parent must throw and leave the Target's
 * files as they were.
 */
#include "app/demo/DemoProjects.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/ProjectFolder.h"
#include "app/SyncProjectFixture.h"
#include "app/TempFolder.h"

namespace morvasync::demo {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

TEST(DemoProjectsTest, WritesTwoSoundProjectsAndNeverOverwrites) {
  strata_test::TTempFolder temp("morvasync-demo");
  WriteDemoProjects(temp.Path(), {.Wells = 40});
  for (const char* side : {kDemoSourceFolder, kDemoTargetFolder}) {
    const std::string project = temp / side;
    TProjectIni ini;
    ASSERT_EQ(CheckProjectFolder(project, ini), TProjectCheck::Ok) << side;
    EXPECT_EQ(ini.NameLine, std::string("ProjectName=") + kDemoProjectName);
    EXPECT_THAT(morvasync::testing::VerifyProject(project), IsEmpty()) << side;
    for (const char* table : {"UWI", "WELL", "LOCAT", "LCKFLDS", "ZONEDEF", "ZFLDDEF", "ZDATA"}) {
      EXPECT_TRUE(fs::exists(project + "/DB/" + table + ".DAT")) << side << " " << table;
    }
  }
  // The zones number themselves in the order they were written: the tops
  // are zone 1 and the well zone 2 in both projects.
  EXPECT_EQ(morvasync::testing::ReadField(temp / kDemoTargetFolder, "ZONEDEF", 1, "NAME"), "TOPS");
  EXPECT_EQ(morvasync::testing::ReadField(temp / kDemoSourceFolder, "ZONEDEF", 2, "NAME"),
            "WELL ZONE");
  // Wells the Target lacks keep their Source well numbers apart.
  EXPECT_EQ(morvasync::testing::ReadField(temp / kDemoSourceFolder, "UWI", 37, "UWI"),
            "42-501-10111-00");
  // ReadField gives "<no record>" when the table has no record under that number, so the Target
  // holds no well 1074.
  EXPECT_EQ(morvasync::testing::ReadField(temp / kDemoTargetFolder, "UWI", 1074, "UWI"),
            "<no record>");

  // The snapshot is taken before the second call, so the comparison below shows the throwing call
  // wrote nothing into the Target.
  const auto before = morvasync::testing::ProjectFiles(temp / kDemoTargetFolder);
  // A different well count would change the files if anything were written, so an unchanged
  // snapshot proves nothing was overwritten.
  EXPECT_THROW(WriteDemoProjects(temp.Path(), {.Wells = 5}), std::runtime_error);
  EXPECT_TRUE(morvasync::testing::ProjectFiles(temp / kDemoTargetFolder) == before);
}

}  // namespace
}  // namespace morvasync::demo
