// The top steps of a run: new top definitions and top values, against
// small fixture projects, in report-only and in update mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "SyncRunTest.h"

namespace morvasync {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using namespace morvasync::testing;

// A 40-character name and a 36-character source code, both longer than the padded column of the
// report lines, so kAddedLongTop shows them joined by single spaces with no padding.
const std::string kLongName(40, 'L');
const std::string kLongSource(36, 'S');

class TopStepsTest : public SyncRunTest {
 protected:
  // Source well n is Target well n + 100; well 6 is only in the Source.
  // Target top 3 is Source top 10 (letter case aside), Target top 4 Source
  // top 13; Source tops 11 (same name, other source code) and 12 are new.
  void AddTops() {
    TProjectWriter s(source_);
    TProjectWriter t(target_);
    s.Well(1, "UWI-1").Well(2, "UWI-2").Well(3, "UWI-3").Well(6, "UWI-ONLY-SOURCE");
    t.Well(101, "UWI-1").Well(102, "UWI-2").Well(103, "UWI-3");
    // Every definition gets DESC "About name", metres and 2 decimals. The descriptions in
    // kNewTopsSection and the UNITS and NDEC values in the update test come from here.
    const auto top = [](TProjectWriter& w, int32_t zid, int32_t fid, const std::string& name,
                        const std::string& code) {
      w.Add("ZFLDDEF", {{"ZID", zid},
                        {"FID", fid},
                        {"NAME", name},
                        {"SOURCE", code},
                        {"DESC", "About " + name},
                        {"UNITS", std::string("m")},
                        {"NDEC", 2},
                        {"KIND", std::string("DEPTH")}});
    };
    // The Source has five definitions. fid 14 is in zone 2, so it is not a top; fid 13 "Locked"
    // matches Target fid 4.
    top(s, 1, 10, "TopA", "ABC");
    top(s, 1, 11, "TopA", "XYZ");
    top(s, 1, 12, kLongName, kLongSource);
    top(s, 1, 13, "Locked", "");
    top(s, 2, 14, "Well item", "");
    // Name and source code differ from Source fid 10 only in letter case, which the top match
    // ignores, so this is that top.
    top(t, 1, 3, "topa", "abc");
    top(t, 1, 4, "Locked", "");
    // The same name and code in another zone is not the top.
    top(t, 2, 5, "TopA", "XYZ");

    // ZID follows the item number: 2 for fid 14 and 1 otherwise. The key fields go in front of any
    // extra fields.
    const auto value = [](TProjectWriter& w, int32_t fid, int32_t wsn, double z, double changed,
                          TRecordValues more = {}) {
      more.insert(
          more.begin(),
          {{"FID", fid}, {"WSN", wsn}, {"ZID", fid == 14 ? 2 : 1}, {"Z", z}, {"CHGDATE", changed}});
      w.Add("ZDATA", more);
    };
    // The only Source value with SYMBOL, QUALITY and a TEXT BLOB. Against Target well 101's value
    // (Z 1, SYMBOL 1, QUALITY poor) it gives the three kUpdatedLines, one for each changed field.
    value(s, 10, 1, 2.0, kNew,
          {{"SYMBOL", 5}, {"QUALITY", std::string("good")}, {"TEXT", TBlobValue{"note"}}});
    value(s, 10, 2, 7.0, kOld);  // older than the Target's
    value(s, 10, 3, 5.0, kNew);  // the Target well has no value
    value(s, 10, 6, 9.0, kNew);  // no Target well
    value(s, 11, 1, 3.0, kNew);
    value(s, 12, 2, 4.0, kNew);
    value(s, 13, 1, 8.0, kNew);  // locked in the Target
    // Being in zone 2, this value is left out of the "Source Contains 7 Records" count: 8 Source
    // values minus this one.
    value(s, 14, 1, 1.0, kNew);  // not a top
    // Well 101's older value is the one that gets updated; well 102's is newer than the Source's
    // 7.0 and stays; fid 4 on well 101 is locked by the Lock call.
    value(t, 3, 101, 1.0, kOld, {{"SYMBOL", 1}, {"QUALITY", std::string("poor")}});
    value(t, 3, 102, 6.0, kNew);
    value(t, 4, 101, 1.0, kOld);
    t.Lock(101, 4, 1);
  }

  // The ZDATA rows with the fields the update test checks; a field a row lacks prints as empty
  // after '='.
  std::vector<std::string> Values(const std::string& folder) {
    return TableRows(folder, "ZDATA", {"FID", "WSN", "ZID", "Z", "SYMBOL", "QUALITY", "TEXT"});
  }
};

// Each line holds the well number in brackets padded to seven digits, the padded UWI, the top
// text, then old ==> new. Z prints with five decimals, while SYMBOL and QUALITY print as stored.
const std::string kUpdatedLine =
    "[0000101] UWI-1                TopA [ABC]           : 1.00000 ==> 2.00000";
const std::vector<std::string> kUpdatedLines = {
    kUpdatedLine, "[0000101] UWI-1                TopA [ABC]           : 1 ==> 5",
    "[0000101] UWI-1                TopA [ABC]           : poor ==> good"};
const std::string kAddedToWell3 =
    "[0000103] UWI-3                TopA [ABC]           : ADDED ==> 5.00000";
const std::string kAddedNewTop =
    "[0000101] UWI-1                TopA [XYZ]           : ADDED ==> 3.00000";
const std::string kAddedLongTop =
    "[0000102] UWI-2                " + kLongName + " [" + kLongSource + "] : ADDED ==> 4.00000";

// count is the number of values updated or added, not the number of lines: the existing-tops case
// has the three kUpdatedLines, all from one value, and so count 1.
std::vector<std::string> TopsSection(const std::vector<std::string>& details, int count) {
  std::vector<std::string> lines = {kSectionBanner + "TOPS", "Tops Data",
                                    "Source Contains 7 Records", ""};
  lines.insert(lines.end(), details.begin(), details.end());
  lines.insert(lines.end(), {"", std::to_string(count) + " Top Data Updated"});
  return lines;
}

// Only Source fids 11 and 12 are new. fids 10 and 13 have Target counterparts, fid 14 is outside
// the tops zone, and the Target's TopA [XYZ] in zone 2 does not count.
const std::vector<std::string> kNewTopsSection = {
    kSectionBanner + "NEWTOPS",
    "New Tops Definitions",
    "",
    "TopA [XYZ] - About TopA Added",
    kLongName + " [" + kLongSource + "] - About " + kLongName + " Added",
    "",
    "2 New Tops Added"};

TEST_F(TopStepsTest, NewAndExistingTopsInEitherMode) {
  struct TCase {
    const char* Name;
    bool AddTops;
    bool UpdateTops;
    std::vector<std::string> NewTops;
    std::vector<std::string> Tops;
    std::vector<std::string> Messages;
  };
  std::vector<std::string> all = kUpdatedLines;
  all.insert(all.end(), {kAddedToWell3, kAddedNewTop, kAddedLongTop});
  // Both options give 4 values: fid 10 on wells 1 and 3, fid 11 on well 1 and fid 12 on well 2.
  // Source well 2 (older), well 6 (no Target well) and the locked fid 13 give none. Without
  // AddTops, fids 11 and 12 have no Target definition, and well 3's missing value becomes the
  // message.
  const TCase cases[] = {
      {"new and existing tops", true, true, kNewTopsSection, TopsSection(all, 4), {}},
      // Without "New Tops" a missing Target value is a message box.
      {"existing tops only",
       false,
       true,
       {},
       TopsSection(kUpdatedLines, 1),
       {"error: findkey failed wsn=3 fid2=3"}},
      {"new tops only",
       true,
       false,
       kNewTopsSection,
       TopsSection({kAddedToWell3, kAddedNewTop, kAddedLongTop}, 3),
       {}},
  };
  for (const TCase& c : cases) {
    // Each case must give the same report and messages in report-only mode and in update mode.
    for (const bool report_only : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (report_only ? ", report only" : ", update"));
      // Build and AddTops run again each round, so no round sees what an earlier update run wrote.
      Build();
      AddTops();
      view_.Choice.Options = {.UpdateTops = c.UpdateTops, .AddTops = c.AddTops};
      RunCheckingFiles(report_only);
      EXPECT_THAT(Section("NEWTOPS"), ElementsAreArray(c.NewTops));
      EXPECT_THAT(Section("TOPS"), ElementsAreArray(c.Tops));
      EXPECT_THAT(view_.Messages, ElementsAreArray(c.Messages));
    }
  }
}

TEST_F(TopStepsTest, UpdateWritesTheTargetsOwnNumbers) {
  Build();
  AddTops();
  view_.Choice.Options = {.UpdateTops = true, .AddTops = true};
  view_.Choice.ReportOnly = false;
  Run();
  // New definitions are numbered by the Target (after its 5) and keep
  // every field; values go under the Target's item and well numbers, and
  // none under a well the Target lacks. Added values take SYMBOL as an
  // integer.
  EXPECT_THAT(
      TableRows(target_, "ZFLDDEF", {"ZID", "FID", "NAME", "SOURCE", "UNITS", "NDEC"}),
      ElementsAre("ZID=1 FID=3 NAME=topa SOURCE=abc UNITS=m NDEC=2",
                  "ZID=1 FID=4 NAME=Locked SOURCE= UNITS=m NDEC=2",
                  "ZID=1 FID=6 NAME=TopA SOURCE=XYZ UNITS=m NDEC=2",
                  "ZID=1 FID=7 NAME=" + kLongName + " SOURCE=" + kLongSource + " UNITS=m NDEC=2",
                  "ZID=2 FID=5 NAME=TopA SOURCE=XYZ UNITS=m NDEC=2"));
  // Well 101's fid 3 row takes every Source field, well 102's keeps its newer 6, and the locked
  // fid 4 keeps its old 1.
  EXPECT_THAT(Values(target_),
              ElementsAre("FID=3 WSN=101 ZID=1 Z=2 SYMBOL=5 QUALITY=good TEXT=note",
                          "FID=3 WSN=102 ZID=1 Z=6 SYMBOL= QUALITY= TEXT=",
                          "FID=3 WSN=103 ZID=1 Z=5 SYMBOL=0 QUALITY= TEXT=",
                          "FID=4 WSN=101 ZID=1 Z=1 SYMBOL= QUALITY= TEXT=",
                          "FID=6 WSN=101 ZID=1 Z=3 SYMBOL=0 QUALITY= TEXT=",
                          "FID=7 WSN=102 ZID=1 Z=4 SYMBOL=0 QUALITY= TEXT="));
}

TEST_F(TopStepsTest, StatusLineAndProgressFollowTheSteps) {
  Build();
  AddTops();
  view_.Choice.Options = {.UpdateTops = true, .AddTops = true};
  Run();
  // Each scan step is followed by an empty status; the update status carries the same record count
  // as the TOPS section.
  EXPECT_THAT(view_.Statuses,
              ElementsAre("Scanning for New Top Names", "", "Opening Tops Data Tables",
                          "Updating Tops Data (7 Records)"));
  // The last step's range: the Source tops values, all of them visited.
  EXPECT_EQ(view_.Maximum, 7);
  EXPECT_EQ(view_.Progress, 7);
}

TEST_F(TopStepsTest, OnlySelectedTopsTakePart) {
  struct TCase {
    const char* Name;
    std::optional<std::set<int32_t>> Selected;
    std::vector<std::string> Tops;
  };
  std::vector<std::string> all = kUpdatedLines;
  all.insert(all.end(), {kAddedToWell3, kAddedNewTop, kAddedLongTop});
  // {11} leaves only the new top's value. {10, 12} drops fid 11, which gives count 3: fid 10's
  // update and addition plus fid 12. An empty set, unlike nullopt, selects nothing.
  const TCase cases[] = {
      {"no restriction", std::nullopt, TopsSection(all, 4)},
      {"one new top", std::set<int32_t>{11}, TopsSection({kAddedNewTop}, 1)},
      {"two tops", std::set<int32_t>{10, 12},
       TopsSection(
           {kUpdatedLines[0], kUpdatedLines[1], kUpdatedLines[2], kAddedToWell3, kAddedLongTop},
           3)},
      {"nothing selected", std::set<int32_t>{}, TopsSection({}, 0)},
  };
  // Built only once: these runs keep ReportOnly at its default, and each case expects the same
  // additions, so no run has written the Target.
  Build();
  AddTops();
  view_.Choice.Options = {.UpdateTops = true, .AddTops = true};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // SelectedTops holds Source item numbers; nullopt means no restriction.
    view_.SelectedTops = c.Selected;
    Run();
    // The selection restricts the values only.
    EXPECT_THAT(Section("NEWTOPS"), ElementsAreArray(kNewTopsSection));
    EXPECT_THAT(Section("TOPS"), ElementsAreArray(c.Tops));
  }
}

TEST_F(TopStepsTest, SecondUpdateRunFindsNothingAndWritesNothing) {
  Build();
  AddTops();
  view_.Choice.Options = {.UpdateTops = true, .AddTops = true};
  view_.Choice.ReportOnly = false;
  Run();
  const auto target_files = ProjectFiles(target_);
  // After the first update the Target holds every definition and value, so the second run reports
  // none and leaves every Target file byte for byte unchanged.
  Run();
  // With no details, the frame still keeps both blank lines around where they would be.
  EXPECT_THAT(Section("NEWTOPS"), ElementsAre(kSectionBanner + "NEWTOPS", "New Tops Definitions",
                                              "", "", "0 New Tops Added"));
  EXPECT_THAT(Section("TOPS"), ElementsAreArray(TopsSection({}, 0)));
  EXPECT_EQ(ProjectFiles(target_), target_files);
}

TEST_F(TopStepsTest, AbortEndsTheTopsSectionAndSkipsTheZoneSteps) {
  Build();
  AddTops();
  view_.Choice.Options = {.UpdateTops = true, .AddTops = true, .Zones = true};
  view_.Choice.ReportOnly = false;
  // Rounds: the start of the run, the four top definitions, the start of
  // the values step, then one per value: the second value sees the abort.
  view_.AbortAtRound = 8;
  Run();
  // Only the first value, fid 10 on well 1, is done before the abort: its three lines and a count
  // of 1, then the abort banner. The seven lines are these 3 plus the 4 that follow.
  std::vector<std::string> expected = kUpdatedLines;
  expected.insert(expected.end(), {"", "1 Top Data Updated", "", "###### PROCESS ABORTED ######"});
  EXPECT_THAT(LastLines(7), ElementsAreArray(expected));
  // Zones was chosen, but after the abort its section never appears.
  EXPECT_THAT(Section("NEWZONES"), IsEmpty());
}

TEST_F(TopStepsTest, UnitsAndDecimalsAreCopiedWhenBothProjectsHaveThem) {
  struct TCase {
    const char* Name;
    bool SourceUnits;
    bool TargetUnits;
    std::vector<std::string> Fields;
    std::string Row;
  };
  const TCase cases[] = {
      {"both have them", true, true, {"NAME", "UNITS", "NDEC"}, "NAME=Gamma UNITS=ft NDEC=3"},
      {"the Source lacks them", false, true, {"NAME", "UNITS", "NDEC"}, "NAME=Gamma UNITS= NDEC="},
      {"the Target lacks them", true, false, {"NAME"}, "NAME=Gamma"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Build takes the Target's options first and the Source's second; each says whether that
    // project's ZFLDDEF has UNITS and NDEC.
    Build({.ItemUnits = c.TargetUnits}, {.ItemUnits = c.SourceUnits});
    {
      TRecordValues top = {{"ZID", 1}, {"FID", 1}, {"NAME", std::string("Gamma")}};
      // The Source record gets units only when its table has those fields.
      if (c.SourceUnits) top.insert(top.end(), {{"UNITS", std::string("ft")}, {"NDEC", 3}});
      TProjectWriter(source_).Add("ZFLDDEF", top);
    }
    view_.Choice.Options = {.AddTops = true};
    view_.Choice.ReportOnly = false;
    Run();
    // With no source code and no DESC, the line reads "Gamma [] -  Added", with two spaces where
    // the description would go.
    EXPECT_THAT(Section("NEWTOPS"), ElementsAre(kSectionBanner + "NEWTOPS", "New Tops Definitions",
                                                "", "Gamma [] -  Added", "", "1 New Tops Added"));
    // With units only in the Target, they come out empty; with none in the Target, the row shows
    // NAME alone. Neither case is an error message.
    EXPECT_THAT(TableRows(target_, "ZFLDDEF", c.Fields), ElementsAre(c.Row));
    EXPECT_THAT(view_.Messages, IsEmpty());
  }
}

}  // namespace
}  // namespace morvasync
