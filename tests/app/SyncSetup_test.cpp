/*
 * Tests TSyncSetup, which holds the chosen Source and Target projects, their setting lines, the
 * options and the tops list. It loads and saves the settings file and checks each project a user
 * chooses. Tops are loaded through an ISynchronizer, here a stub that only hands out a fixed list
 * and records each Source path it was asked for.
 */
#include "app/SyncSetup.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/Synchronizer.h"
#include "app/TempFolder.h"

namespace morvasync {
namespace {

using testing::MakeProject;
using testing::ReadFile;
using testing::TTempFolder;
using testing::WriteFile;

// Loads tops only; records where from.
class TTopsOnlySynchronizer : public ISynchronizer {
 public:
  // Any attempt by the setup to start a run throws, so the test would fail at once.
  void Run(const TRunChoice&, ISyncRunView&) override { throw std::logic_error("no run"); }
  std::vector<TTopEntry> LoadTops(const std::string& source_path) override {
    LoadedFrom.push_back(source_path);
    return Tops;
  }
  void CloseSessions() override {}
  void DeleteItemList() override {}

  std::vector<TTopEntry> Tops;
  std::vector<std::string> LoadedFrom;
};

TEST(SyncSetupTest, StartsFromTheSettingsFileAndItsProjects) {
  TTempFolder dir;
  MakeProject(dir / "Src", "ProjectName=Gulf\r\nDescription=Main\r\n");
  const std::string settings = dir / "MorvaSync.ini";
  TSyncSetup setup;
  // With no settings file, LoadSettings returns false and the setup starts empty, with report-only
  // mode on.
  EXPECT_FALSE(setup.LoadSettings(settings));  // first start: defaults
  EXPECT_TRUE(setup.Name(TProjectSide::Source).empty());
  EXPECT_TRUE(setup.ReportOnly());

  WriteFile(settings, "[SOURCE]\r\nProjectName=ProjectName=Old\r\nProjectPath=" + (dir / "Src") +
                          "\r\n[TARGET]\r\nProjectName=ProjectName=Gone\r\nProjectPath=" +
                          (dir / "Gone") + "\r\n[OPTIONS]\r\nLocations=1\r\n");
  // The stored Source name "Old" gives way to "Gulf", which is read from the project's own
  // settings file. The expected lines also add "DateAccessed=" and "LastAccessedBy=" lines that
  // the file lacks.
  ASSERT_TRUE(setup.LoadSettings(settings));
  // The project settings file names the project; a project whose file is
  // gone keeps the stored name and shows no lines.
  EXPECT_EQ(setup.Name(TProjectSide::Source), "ProjectName=Gulf");
  EXPECT_EQ(setup.Lines(TProjectSide::Source),
            (std::vector<std::string>{"ProjectName=Gulf", "Description=Main",
                                      "DateAccessed=", "LastAccessedBy="}));
  EXPECT_EQ(setup.Name(TProjectSide::Target), "ProjectName=Gone");
  EXPECT_EQ(setup.Path(TProjectSide::Target), dir / "Gone");
  EXPECT_TRUE(setup.Lines(TProjectSide::Target).empty());
  EXPECT_TRUE(setup.Options().Loc);
  EXPECT_FALSE(setup.Options().Well);

  // Closing writes what the setup holds; the report-only choice is not kept.
  setup.SetReportOnly(false);
  setup.SaveSettings(settings);
  TSyncSetup again;
  ASSERT_TRUE(again.LoadSettings(settings));
  EXPECT_EQ(again.Choice().SourcePath, setup.Choice().SourcePath);
  EXPECT_EQ(again.Choice().TargetName, "ProjectName=Gone");
  EXPECT_EQ(again.Options(), setup.Options());
  EXPECT_TRUE(again.ReportOnly());
  // The name line is saved as it is, behind the settings key.
  EXPECT_NE(ReadFile(settings).find("ProjectName=ProjectName=Gulf\r\n"), std::string::npos);
}

TEST(SyncSetupTest, ChoosingAndSwappingProjects) {
  TTempFolder dir;
  MakeProject(dir / "A", "ProjectName=PA\r\n");
  MakeProject(dir / "B", "ProjectName=PB\r\n");
  TSyncSetup setup;
  ASSERT_EQ(setup.ChooseProject(TProjectSide::Source, dir / "A"), TProjectCheck::Ok);
  // Swap returns false and changes nothing while only one side is chosen.
  EXPECT_FALSE(setup.Swap());  // one side only: nothing happens
  EXPECT_EQ(setup.Path(TProjectSide::Source), dir / "A");

  // A failed check keeps the previous choice.
  EXPECT_EQ(setup.ChooseProject(TProjectSide::Source, dir / "Missing"), TProjectCheck::NoFolder);
  EXPECT_EQ(setup.Name(TProjectSide::Source), "ProjectName=PA");
  EXPECT_EQ(setup.Path(TProjectSide::Source), dir / "A");

  ASSERT_EQ(setup.ChooseProject(TProjectSide::Target, dir / "B"), TProjectCheck::Ok);
  // Swap exchanges names, paths and setting lines between the two sides.
  ASSERT_TRUE(setup.Swap());
  EXPECT_EQ(setup.Choice().SourceName, "ProjectName=PB");
  EXPECT_EQ(setup.Choice().SourcePath, dir / "B");
  EXPECT_EQ(setup.Choice().TargetName, "ProjectName=PA");
  EXPECT_EQ(setup.Choice().TargetPath, dir / "A");
  EXPECT_EQ(setup.Lines(TProjectSide::Source).front(), "ProjectName=PB");
  EXPECT_EQ(setup.Lines(TProjectSide::Target).front(), "ProjectName=PA");
}

TEST(SyncSetupTest, TopsComeFromTheSourceProject) {
  TTempFolder dir;
  MakeProject(dir / "A", "ProjectName=PA\r\n");
  MakeProject(dir / "B", "ProjectName=PB\r\n");
  TTopsOnlySynchronizer sync;
  // Two tops, numbered 1 and 2.
  sync.Tops = {{1, "One", ""}, {2, "Two", ""}};
  TSyncSetup setup;
  setup.ChooseProject(TProjectSide::Source, dir / "A");
  setup.ChooseProject(TProjectSide::Target, dir / "B");
  setup.LoadTops(sync);
  setup.Tops().SetSelection({2});
  setup.Tops().SetOnlySelected(true);
  setup.LoadTops(sync);  // the same Source project: the selection stays
  EXPECT_FALSE(setup.Tops().TopIsSelected(1));
  EXPECT_TRUE(setup.Tops().TopIsSelected(2));

  setup.Swap();
  setup.LoadTops(sync);  // another project: its item 2 is another top
  // LoadTops asks the synchronizer on every call, even for the same Source, so there are three
  // loads: two from A and, after the swap, one from B.
  EXPECT_EQ(sync.LoadedFrom, (std::vector<std::string>{dir / "A", dir / "A", dir / "B"}));
  // After the Source changes, the old selection is cleared, and top 1 counts as selected again.
  EXPECT_TRUE(setup.Tops().Selection().empty());
  EXPECT_TRUE(setup.Tops().TopIsSelected(1));
}

}  // namespace
}  // namespace morvasync
