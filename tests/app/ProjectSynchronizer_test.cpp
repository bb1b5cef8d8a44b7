/*
 * Drives TProjectSynchronizer end to end through the SyncRunTest fixture. Build makes Source and
 * Target projects, TProjectWriter fills their tables, and Run synchronizes with the options set on
 * view_.Choice. The report file and the recording view are then read back. The tests cover the
 * report layout in both modes and which Target well header and location fields change. Older or
 * equal dates, locks and missing counterparts hold changes back. Report-only and repeated runs
 * leave the files untouched, and an abort or engine error ends the report early.
 */
#include "app/ProjectSynchronizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "SyncRunTest.h"
#include "app/LocationStep.h"

namespace morvasync {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using namespace morvasync::testing;

// Appends numbered fragments until the text reaches 10000 characters. It is long enough to span
// more than one BLOB block, and because every fragment differs, a truncated or reordered copy
// would not compare equal.
const std::string kLongRemarks = [] {
  std::string text;
  for (int i = 0; text.size() < 10000; ++i) text += "remark line " + std::to_string(i) + "; ";
  return text;
}();

using ProjectSynchronizerTest = SyncRunTest;

TEST_F(ProjectSynchronizerTest, ReportHeaderAndEndInReportOnlyMode) {
  Build();
  view_.Choice.Options.Well = true;
  view_.Choice.Options.Loc = true;
  // The tables are empty, so this checks only the fixed text around the sections.
  Run();
  const std::vector<std::string> lines = ReportLines();
  ASSERT_GE(lines.size(), 13u);
  EXPECT_THAT(lines[0], HasSubstr("MORVA(R) Project Synchronize       "));
  const std::vector<std::string> header(lines.begin() + 1, lines.begin() + 14);
  EXPECT_THAT(header,
              ElementsAre("", "Source Project : " + source_, "Target Project : " + target_, "",
                          "Update Well Headers for Existing Wells", "Update Locations", "",
                          "\"==>\" indicates \"changed to\"", "", std::string(42, '='),
                          "REPORT ONLY MODE - DB WILL NOT BE MODIFIED", std::string(42, '='), ""));
  const std::vector<std::string> rest(lines.begin() + 14, lines.end());
  // Each section holds a banner, a title, the Source count, a blank line, the change lines (none
  // here), a blank line and the total.
  EXPECT_THAT(rest,
              ElementsAre("", kSectionBanner + "WELL", "Well Header Data",
                          "Source Contains 0 Records", "", "", "0 Well Headers Updated", "",
                          kSectionBanner + "LOC", "Location Data", "Source Contains 0 Records", "",
                          "", "0 Location Records Updated", "", "End of Report"));
  // The report is written as MORVASYNC.TXT in the view's report folder and handed to EditReport
  // once.
  EXPECT_THAT(view_.ShownReports, ElementsAre(temp_.Path() + "/MORVASYNC.TXT"));
  EXPECT_THAT(view_.Messages, IsEmpty());
}

TEST_F(ProjectSynchronizerTest, UpdateModeHasNoReportOnlyBanner) {
  Build();
  view_.Choice.Options.Well = true;
  view_.Choice.ReportOnly = false;
  Run();
  const std::vector<std::string> lines = ReportLines();
  ASSERT_GE(lines.size(), 11u);
  // An update names the backup of the Target tables it took first.
  const std::string backup_label = "Target Backup : ";
  ASSERT_EQ(lines[4].rfind(backup_label, 0), 0u) << lines[4];
  EXPECT_TRUE(std::filesystem::is_directory(lines[4].substr(backup_label.size())));
  EXPECT_EQ(lines[10], "");
  EXPECT_EQ(lines[11], kSectionBanner + "WELL");
  EXPECT_EQ(lines.back(), "End of Report");
}

// The wells of the well header fixture: Source well n is Target well
// n + 100 unless noted.
void AddHeaderWells(const std::string& source, const std::string& target) {
  TProjectWriter s(source);
  TProjectWriter t(target);
  // The lambda registers the well's UWI and then adds its WELL record with WSN placed first. It
  // takes the values by value, so the insert never touches the caller's list.
  const auto well = [](TProjectWriter& w, int32_t wsn, const std::string& uwi, TRecordValues v) {
    w.Well(wsn, uwi);
    v.insert(v.begin(), {"WSN", wsn});
    w.Add("WELL", v);
  };
  // Newer: every kind of difference, a long remark.
  well(s, 1, "UWI-NEWER",
       {{"CHGDATE", kNew},
        {"SYMBOL", 7},
        {"WELLNAME", std::string("abc")},
        {"OPERATOR", std::string("Driller Two")},
        {"SYMCODE", std::string("GAS")},
        {"ELEV_ZID", 3},
        {"REMARKS", TBlobValue{kLongRemarks}}});
  well(t, 101, "UWI-NEWER",
       {{"CHGDATE", kOld},
        {"SYMBOL", 1},
        {"WELLNAME", std::string("ABC")},
        {"OPERATOR", std::string("Driller One")},
        {"SYMCODE", std::string("OIL")},
        {"ELEV_ZID", 2},
        {"REMARKS", TBlobValue{"short"}}});
  // Older and equal change dates: nothing even though fields differ.
  well(s, 2, "UWI-OLDER", {{"CHGDATE", kOld}, {"WELLNAME", std::string("Source")}});
  well(t, 102, "UWI-OLDER", {{"CHGDATE", kNew}, {"WELLNAME", std::string("Target")}});
  well(s, 3, "UWI-EQUAL", {{"CHGDATE", kOld}, {"WELLNAME", std::string("Source")}});
  well(t, 103, "UWI-EQUAL", {{"CHGDATE", kOld}, {"WELLNAME", std::string("Target")}});
  // No change date in the Target: the Source is newer. An empty Source
  // remark empties the Target's.
  well(s, 4, "UWI-NULL-TARGET", {{"CHGDATE", kOld}, {"COUNTY", std::string("Kern")}});
  well(t, 104, "UWI-NULL-TARGET", {{"REMARKS", TBlobValue{"to be emptied"}}});
  // No change date in the Source: never newer.
  well(s, 5, "UWI-NULL-SOURCE", {{"COUNTY", std::string("Kern")}});
  well(t, 105, "UWI-NULL-SOURCE", {{"CHGDATE", kOld}});
  // Missing in the Target; the Target has a well record numbered 0 that
  // must not receive it.
  well(s, 6, "UWI-ONLY-SOURCE", {{"CHGDATE", kNew}, {"WELLNAME", std::string("Lost")}});
  t.Add("WELL", {{"WSN", 0}, {"WELLNAME", std::string("Zero")}});
  // Empty UWIs on both sides are not the same well.
  well(s, 7, "", {{"CHGDATE", kNew}, {"WELLNAME", std::string("Nameless")}});
  well(t, 107, "", {{"CHGDATE", kOld}, {"WELLNAME", std::string("Other")}});
  // Locked record: for this well, and for every well with this well's own
  // record unlocking it.
  well(s, 8, "UWI-LOCKED", {{"CHGDATE", kNew}, {"WELLNAME", std::string("Source")}});
  well(t, 108, "UWI-LOCKED", {{"CHGDATE", kOld}, {"WELLNAME", std::string("Target")}});
  t.Lock(108, -130, 1);
  // SYMCODE locked for every well but well 110.
  t.Lock(-1, -131, 1);
  t.Lock(110, -131, 0);
  well(s, 10, "UWI-SYMCODE", {{"CHGDATE", kNew}, {"SYMCODE", std::string("DRY")}});
  well(t, 110, "UWI-SYMCODE", {{"CHGDATE", kOld}, {"SYMCODE", std::string("OIL")}});
}

// Wells 1 to 8 and 10 give 9 Source records, of which only 101, 104 and 110 change. Well 101's
// lines follow the step's field order, with ELEV_ZID before WELLNAME, not the order the fixture
// set them in. Its locked SYMCODE gets no line, and well 104's empty COUNTY shows as an empty left
// side.
const std::vector<std::string> kHeaderSection = {
    kSectionBanner + "WELL",
    "Well Header Data",
    "Source Contains 9 Records",
    "",
    "[0000101] UWI-NEWER            ELEV_ZID        : 2 ==> 3",
    "[0000101] UWI-NEWER            WELLNAME        : ABC ==> abc",
    "[0000101] UWI-NEWER            OPERATOR        : Driller One ==> Driller Two",
    "[0000104] UWI-NULL-TARGET      COUNTY          :  ==> Kern",
    "[0000110] UWI-SYMCODE          SYMCODE         : OIL ==> DRY",
    "",
    "3 Well Headers Updated"};

TEST_F(ProjectSynchronizerTest, WellHeadersUpdateNewerUnlockedWellsOnly) {
  Build();
  AddHeaderWells(source_, target_);
  const auto source_files = ProjectFiles(source_);
  view_.Choice.Options.Well = true;
  view_.Choice.ReportOnly = false;
  Run();

  EXPECT_THAT(Section("WELL"), ElementsAreArray(kHeaderSection));
  // Progress runs to one step per Source record, so both maximum and final value equal the record
  // count of 9.
  EXPECT_EQ(view_.Maximum, 9);
  EXPECT_EQ(view_.Progress, 9);
  EXPECT_THAT(view_.Statuses, ElementsAre("Updating Well Data"));
  struct TExpected {
    const char* Name;
    int32_t Wsn;
    const char* Field;
    std::string Value;
  };
  // Each entry names the Target field to read back and the value it must hold after the update.
  const TExpected expected[] = {
      {"texts copied", 101, "WELLNAME", "abc"},
      {"integers copied without a line", 101, "SYMBOL", "7"},
      {"change date copied", 101, "CHGDATE", ReadField(source_, "WELL", 1, "CHGDATE")},
      {"SYMCODE locked for every well", 101, "SYMCODE", "OIL"},
      {"SYMCODE unlocked for this well", 110, "SYMCODE", "DRY"},
      {"BLOB longer than one block copied whole", 101, "REMARKS", kLongRemarks},
      {"empty Source BLOB empties the Target's", 104, "REMARKS", ""},
      {"older Source left alone", 102, "WELLNAME", "Target"},
      {"equal dates left alone", 103, "WELLNAME", "Target"},
      {"null Source date left alone", 105, "COUNTY", ""},
      {"well 0 is no counterpart", 0, "WELLNAME", "Zero"},
      {"empty UWI is no counterpart", 107, "WELLNAME", "Other"},
      {"locked record left alone", 108, "WELLNAME", "Target"},
  };
  for (const TExpected& e : expected) {
    EXPECT_EQ(ReadField(target_, "WELL", e.Wsn, e.Field), e.Value) << e.Name;
  }
  // The Target must still verify cleanly after records were rewritten in place.
  EXPECT_THAT(VerifyProject(target_), IsEmpty());
  // An update writes only to the Target; the Source files stay byte for byte the same.
  EXPECT_EQ(ProjectFiles(source_), source_files);
}

// Report-only mode gives the same change lines as the update, yet neither project's files change.
TEST_F(ProjectSynchronizerTest, ReportOnlyReportsTheSameAndWritesNothing) {
  Build();
  AddHeaderWells(source_, target_);
  const auto source_files = ProjectFiles(source_);
  const auto target_files = ProjectFiles(target_);
  view_.Choice.Options.Well = true;
  Run();
  EXPECT_THAT(Section("WELL"), ElementsAreArray(kHeaderSection));
  EXPECT_EQ(ProjectFiles(target_), target_files);
  EXPECT_EQ(ProjectFiles(source_), source_files);
}

TEST_F(ProjectSynchronizerTest, SecondUpdateRunFindsNothingAndWritesNothing) {
  Build();
  AddHeaderWells(source_, target_);
  view_.Choice.Options.Well = true;
  view_.Choice.Options.Loc = true;
  view_.Choice.ReportOnly = false;
  Run();
  // The first run copied the newer change dates, so every pair is now equal and equal dates count
  // as not newer. The snapshot is taken after that first run.
  const auto target_files = ProjectFiles(target_);
  Run();
  EXPECT_THAT(Section("WELL"),
              ElementsAre(kSectionBanner + "WELL", "Well Header Data", "Source Contains 9 Records",
                          "", "", "0 Well Headers Updated"));
  EXPECT_THAT(Section("LOC"),
              ElementsAre(kSectionBanner + "LOC", "Location Data", "Source Contains 0 Records", "",
                          "", "0 Location Records Updated"));
  EXPECT_EQ(ProjectFiles(target_), target_files);
}

void AddLocations(const std::string& source, const std::string& target,
                  const std::string& congress) {
  // Location records are keyed by WSN, and the Well calls pair them through their UWIs: 1 with
  // 101, 3 with 103 and 4 with 104.
  TProjectWriter s(source);
  TProjectWriter t(target);
  s.Well(1, "UWI-NEWER").Well(3, "UWI-BOTTOM").Well(4, "UWI-LOCKED");
  t.Well(101, "UWI-NEWER").Well(103, "UWI-BOTTOM").Well(104, "UWI-LOCKED");
  s.Add("LOCAT", {{"WSN", 1},
                  {"CHGDATE", kNew},
                  {"LAT", 12.5},
                  {"LON", NullValue},
                  {"CONGRESS", TBlobValue{congress}}});
  t.Add("LOCAT", {{"WSN", 101},
                  {"CHGDATE", kOld},
                  {"LAT", NullValue},
                  {"LON", 3.0},
                  {"CONGRESS", TBlobValue{"x"}},
                  {"TEXASLOC", TBlobValue{"kept"}}});
  // Surface location locked: only the bottom-hole location is compared.
  s.Add("LOCAT", {{"WSN", 3}, {"CHGDATE", kNew}, {"LAT", 5.0}, {"BOTX", 2.0}});
  t.Add("LOCAT", {{"WSN", 103}, {"CHGDATE", kOld}, {"LAT", 6.0}, {"BOTX", 1.0}});
  t.Lock(103, -101, 1);
  // Whole location locked.
  s.Add("LOCAT", {{"WSN", 4}, {"CHGDATE", kNew}, {"LAT", 5.0}});
  t.Add("LOCAT", {{"WSN", 104}, {"CHGDATE", kOld}, {"LAT", 6.0}});
  t.Lock(104, -100, 1);
}

TEST_F(ProjectSynchronizerTest, LocationsUpdateUnlockedPositionsAndBlobs) {
  Build();
  const std::string congress(412 * 9, 'C');
  AddLocations(source_, target_, congress);
  view_.Choice.Options.Loc = true;
  view_.Choice.ReportOnly = false;
  Run();
  // A null shows as an empty side: LAT goes from empty to 12.50000 and LON goes from 3.00000 to
  // empty. BLOB changes get no line. Well 3 shows only BOTX, well 4 shows nothing, so 2 of the 3
  // records are updated.
  EXPECT_THAT(Section("LOC"),
              ElementsAre(kSectionBanner + "LOC", "Location Data", "Source Contains 3 Records", "",
                          "[0000001] UWI-NEWER            LAT             :  ==> 12.50000",
                          "[0000001] UWI-NEWER            LON             : 3.00000 ==> ",
                          "[0000003] UWI-BOTTOM           BOTX            : 1.00000 ==> 2.00000",
                          "", "2 Location Records Updated"));
  // The location status carries the Source record count, unlike the well status.
  EXPECT_THAT(view_.Statuses, ElementsAre("Updating Location Data (3 Records)"));
  EXPECT_EQ(ReadField(target_, "LOCAT", 101, "LON"), ReadField(source_, "LOCAT", 1, "LON"));
  EXPECT_EQ(ReadField(target_, "LOCAT", 101, "CONGRESS"), congress);
  // An empty Source BLOB empties the Target's on update.
  EXPECT_EQ(ReadField(target_, "LOCAT", 101, "TEXASLOC"), "");
  // The locked surface LAT keeps its Target value of 6, while the bottom-hole BOTX takes the
  // Source's 2.
  EXPECT_EQ(ReadField(target_, "LOCAT", 103, "LAT"), "6");
  EXPECT_EQ(ReadField(target_, "LOCAT", 103, "BOTX"), "2");
  EXPECT_EQ(ReadField(target_, "LOCAT", 104, "LAT"), "6");
  EXPECT_THAT(VerifyProject(target_), IsEmpty());
}

TEST_F(ProjectSynchronizerTest, LocationTablesWithoutChangeDateAreSkippedWithAWarning) {
  // The tables are made directly instead of through Build, so the Target's location table can lack
  // its change date.
  CreateProjectTables(source_);
  CreateProjectTables(target_, {.LocationChangeDate = false});
  view_.Choice.Options.Well = true;
  view_.Choice.Options.Loc = true;
  Run();
  EXPECT_THAT(view_.Messages, ElementsAre(std::string("warning: ") + kNoLocationChangeDate));
  // The location step is skipped entirely, but the well section still runs and the report closes
  // normally.
  EXPECT_THAT(Section("LOC"), IsEmpty());
  EXPECT_EQ(ReportLines().back(), "End of Report");
}

TEST_F(ProjectSynchronizerTest, AbortEndsTheSectionAndSkipsTheRest) {
  Build();
  AddHeaderWells(source_, target_);
  view_.Choice.Options.Well = true;
  view_.Choice.Options.Loc = true;
  view_.Choice.ReportOnly = false;
  // Rounds: the start of the run, the start of the step, then one per
  // record: the second record sees the abort.
  view_.AbortAtRound = 4;
  Run();
  EXPECT_THAT(LastLines(5),
              ElementsAre("[0000101] UWI-NEWER            OPERATOR        : Driller One ==> "
                          "Driller Two",
                          "", "1 Well Headers Updated", "", "###### PROCESS ABORTED ######"));
  EXPECT_THAT(Section("LOC"), IsEmpty());
  // The record finished before the abort keeps its copied values.
  EXPECT_EQ(ReadField(target_, "WELL", 101, "WELLNAME"), "abc");
}

TEST_F(ProjectSynchronizerTest, EngineErrorCancelsTheEditAndEndsTheReport) {
  // The Target's well table lacks a field the step compares: the error
  // comes in the middle of the first edit.
  Build({.MissingWellFields = {"STATE"}});
  AddHeaderWells(source_, target_);
  const auto target_files = ProjectFiles(target_);
  view_.Choice.Options.Well = true;
  view_.Choice.Options.Loc = true;
  view_.Choice.ReportOnly = false;
  std::string error;
  // Run rethrows the engine error, so it is caught to let the report and file checks follow.
  try {
    Run();
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_THAT(error, HasSubstr("STATE"));
  const std::vector<std::string> lines = ReportLines();
  ASSERT_GE(lines.size(), 4u);
  const std::vector<std::string> tail(lines.end() - 4, lines.end());
  // The report ends with the error text between blank lines and then the aborted banner, and it is
  // still shown.
  EXPECT_THAT(tail, ElementsAre("", error, "", "###### PROCESS ABORTED ######"));
  EXPECT_THAT(Section("LOC"), IsEmpty());
  EXPECT_THAT(view_.ShownReports, ElementsAre(temp_.Path() + "/MORVASYNC.TXT"));
  // Nothing of the half-edited record was written, and every table was
  // closed: the same synchronizer can run again.
  EXPECT_EQ(ProjectFiles(target_), target_files);
  EXPECT_EQ(ReadField(target_, "WELL", 101, "WELLNAME"), "ABC");
}

// Only ZID 1 rows become tops, sorted by FID. FID 12 therefore comes before FID 30 although it was
// added later, and the ZID 2 and ZID 3 rows are left out. The 45-character name is kept whole.
TEST_F(ProjectSynchronizerTest, TopsListHoldsTheSourceTopsInItemNumberOrder) {
  Build();
  {
    TProjectWriter s(source_);
    const std::string long_name(45, 'L');
    s.Add("ZFLDDEF", {{"ZID", 1}, {"FID", 30}, {"NAME", long_name}, {"SOURCE", std::string("")}});
    s.Add("ZFLDDEF", {{"ZID", 2}, {"FID", 5}, {"NAME", std::string("Well zone item")}});
    s.Add(
        "ZFLDDEF",
        {{"ZID", 1}, {"FID", 12}, {"NAME", std::string("Top B")}, {"SOURCE", std::string("SRC")}});
    s.Add("ZFLDDEF", {{"ZID", 3}, {"FID", 1}, {"NAME", std::string("User zone item")}});
  }
  // LoadTops takes just the project folder, so a fresh synchronizer without Build or Run is
  // enough.
  TProjectSynchronizer synchronizer;
  const std::vector<TTopEntry> tops = synchronizer.LoadTops(source_);
  EXPECT_THAT(tops,
              ElementsAre(TTopEntry{12, "Top B", "SRC"}, TTopEntry{30, std::string(45, 'L'), ""}));
}

}  // namespace
}  // namespace morvasync
