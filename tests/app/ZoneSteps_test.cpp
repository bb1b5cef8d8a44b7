// The zone steps of a run: new zones, new zone item definitions and zone
// item values, for the well zone and the user zones, against small fixture
// projects, in report-only and in update mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SyncRunTest.h"

namespace morvasync {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using namespace morvasync::testing;

class ZoneStepsTest : public SyncRunTest {
 protected:
  // Zones are matched by name: Source zone 3 "Reservoir" is Target zone 4,
  // whose number in the Source is "NewZone", a zone the Target lacks. The
  // Target's zone 3 "Other" holds items of the same names as the Source's
  // zone 3, and its zone 4 an item of the same name as NewZone's.
  void AddZones() {
    TProjectWriter s(source_);
    TProjectWriter t(target_);
    s.Well(1, "UWI-1");
    t.Well(101, "UWI-1");
    // The key fields come first, then any extra fields; DESC is always "About name".
    const auto zone = [](TProjectWriter& w, int32_t zid, const std::string& name,
                         TRecordValues more = {}) {
      more.insert(more.begin(), {{"ZID", zid}, {"NAME", name}, {"DESC", "About " + name}});
      w.Add("ZONEDEF", more);
    };
    zone(s, 2, "WELL ZONE");
    zone(s, 3, "Reservoir");
    // NewZone is the only zone with the optional fields, so the update test can check each one is
    // copied and that UTOPID 12 becomes the Target's 3.
    zone(s, 4, "NewZone",
         {{"KIND", 7},
          {"UMODE", std::string("T")},
          {"UTOPID", 12},
          {"LTOPID", 13},
          {"UDEPTH", 10.5},
          {"REMARKS", TBlobValue{"zone remark"}}});
    // A zone with an empty name: it is not among the new zones reported, while the zone at zid 6,
    // which differs from Reservoir only in letter case, is.
    zone(s, 5, "");
    zone(s, 6, "reservoir");  // names differ in letter case: another zone
    zone(t, 2, "WELL ZONE");
    zone(t, 3, "Other");
    zone(t, 4, "Reservoir");

    struct TItem {
      TProjectWriter& Project;
      int32_t Zone;
      int32_t Fid;
      const char* Name;
      const char* Source;
    };
    const TItem items[] = {
        // NewZone's bounding tops: the Target numbers the first itself and
        // lacks the second.
        {s, 1, 12, "Top", "ABC"},      {s, 1, 13, "Base", ""},        {t, 1, 3, "TOP", "abc"},
        {s, 2, 20, "Thickness", ""},   {s, 2, 21, "NetPay", ""},      {s, 3, 22, "Porosity", "LOG"},
        {s, 3, 23, "Perm", ""},        {s, 4, 24, "Pressure", ""},    {t, 2, 30, "Thickness", ""},
        {t, 4, 31, "Porosity", "LOG"}, {t, 3, 32, "Porosity", "LOG"}, {t, 3, 33, "Perm", ""},
        {t, 4, 34, "Pressure", ""},
    };
    // No units go in, so each definition holds only zone, number, name, source and description.
    for (const TItem& i : items) {
      i.Project.Add("ZFLDDEF", {{"ZID", i.Zone},
                                {"FID", i.Fid},
                                {"NAME", std::string(i.Name)},
                                {"SOURCE", std::string(i.Source)},
                                {"DESC", "About " + std::string(i.Name)}});
    }

    struct TValue {
      TProjectWriter& Project;
      int32_t Zone;
      int32_t Fid;
      int32_t Wsn;
      double Z;
      double Changed;
    };
    // Source well 1 has a value for every item outside zone 1. Zone 2 has two and zones 3 and 4
    // have three together, which matches the record counts in the two data sections.
    const TValue values[] = {
        {s, 2, 20, 1, 12.0, kNew},  {s, 2, 21, 1, 3.5, kNew},    {s, 3, 22, 1, 0.25, kNew},
        {s, 3, 23, 1, 100.0, kNew}, {s, 4, 24, 1, 2000.0, kNew}, {t, 2, 30, 101, 10.0, kOld},
        {t, 4, 31, 101, 0.1, kOld}, {t, 3, 32, 101, 0.1, kOld},  {t, 3, 33, 101, 50.0, kOld},
        {t, 4, 34, 101, 1.0, kOld},
    };
    for (const TValue& v : values) {
      v.Project.Add(
          "ZDATA",
          {{"FID", v.Fid}, {"WSN", v.Wsn}, {"ZID", v.Zone}, {"Z", v.Z}, {"CHGDATE", v.Changed}});
    }
    // Locks the Target's item 24, which is also the report-only stand-in
    // of the new item Pressure: the stand-in must not be taken for it.
    t.Lock(101, 24, 1);
  }
};

// Builds a section as the report prints it: banner with tag, title, an optional count line, a
// blank, the details, a blank and the closing total. An empty count_line is left out, since the
// new-definition sections have none.
std::vector<std::string> Frame(const std::string& tag, const std::string& title,
                               const std::string& count_line,
                               const std::vector<std::string>& details,
                               const std::string& closing) {
  std::vector<std::string> lines = {kSectionBanner + tag, title};
  if (!count_line.empty()) lines.push_back(count_line);
  lines.push_back("");
  lines.insert(lines.end(), details.begin(), details.end());
  lines.insert(lines.end(), {"", closing});
  return lines;
}

const std::vector<std::string> kNewWellZoneItems =
    Frame("NEWWELLZONEITEMS", "New WELLZONE Item Definitions", "",
          {"WELL ZONE - NetPay [] - About NetPay Added"}, "1 New WELLZONE Items Added");
// Thickness updates Target item 30's older 10; NetPay is added under its new definition.
const std::vector<std::string> kWellZoneItems =
    Frame("WELLZONEITEMS", "WELL Zone Data", "Source Contains 2 Records",
          {"[0000101] UWI-1                WELL ZONE - Thickness : 10.00000 ==> 12.00000",
           "[0000101] UWI-1                WELL ZONE - NetPay   : ADDED ==> 3.50000"},
          "2 WELL Zone Items Updated");
// reservoir is new even though the Target has Reservoir: zone names match with letter case
// counted, while top names match without it.
const std::vector<std::string> kNewZones =
    Frame("NEWZONES", "New Zone Definitions", "",
          {"ZONE: NewZone - About NewZone  Added", "ZONE: reservoir - About reservoir  Added"},
          "2 New Zones Added");
// Perm is new to the Target's Reservoir (zone 4), which already has Porosity; the Porosity and
// Perm in Target zone 3 do not count. Pressure is new because its zone, NewZone, is new.
const std::vector<std::string> kNewZoneItems = Frame(
    "NEWZONEITEMS", "New ZONE Item Definitions", "",
    {"Reservoir - Perm [] - About Perm Added", "NewZone - Pressure [] - About Pressure Added"},
    "2 New ZONE Items Added");
// Porosity updates Target item 31 in zone 4, not item 32 in zone 3. Perm and Pressure come in as
// additions.
const std::vector<std::string> kUserZoneItems =
    Frame("USERZONEITEMS", "USER Zone Data", "Source Contains 3 Records",
          {"[0000101] UWI-1                Reservoir - Porosity [LOG] : 0.10000 ==> 0.25000",
           "[0000101] UWI-1                Reservoir - Perm     : ADDED ==> 100.00000",
           "[0000101] UWI-1                NewZone - Pressure   : ADDED ==> 2000.00000"},
          "3 USER Zone Items Updated");

// All four zone options, so both the well-zone and the user-zone data steps run, each after its
// new-definition scans.
const TSyncOptions kEveryZoneStep = {
    .NewZoneItems = true, .ZoneItems = true, .Zones = true, .WellZone = true};

TEST_F(ZoneStepsTest, ReportOnlyAndUpdateReportTheSame) {
  for (const bool report_only : {true, false}) {
    SCOPED_TRACE(report_only ? "report only" : "update");
    Build();
    AddZones();
    view_.Choice.Options = kEveryZoneStep;
    RunCheckingFiles(report_only);
    EXPECT_THAT(Section("NEWWELLZONEITEMS"), ElementsAreArray(kNewWellZoneItems));
    EXPECT_THAT(Section("WELLZONEITEMS"), ElementsAreArray(kWellZoneItems));
    EXPECT_THAT(Section("NEWZONES"), ElementsAreArray(kNewZones));
    EXPECT_THAT(Section("NEWZONEITEMS"), ElementsAreArray(kNewZoneItems));
    EXPECT_THAT(Section("USERZONEITEMS"), ElementsAreArray(kUserZoneItems));
    EXPECT_THAT(view_.Messages, IsEmpty());
  }
}

TEST_F(ZoneStepsTest, StatusLineFollowsTheSteps) {
  Build();
  AddZones();
  view_.Choice.Options = kEveryZoneStep;
  Run();
  EXPECT_THAT(view_.Statuses,
              ElementsAre("Scanning for New WELLZONE Items", "", "Opening Zdata Data Tables",
                          "Updating WELL Zone Items (2 Records)", "Scanning for New Zone Items", "",
                          "Scanning for New ZONE Items", "", "Opening Zdata Data Tables",
                          "Updating USER Zone Items (3 Records)"));
  // Maximum and Progress end at the last step's range, the three user zone values, all of them
  // visited.
  EXPECT_EQ(view_.Maximum, 3);
  EXPECT_EQ(view_.Progress, 3);
}

TEST_F(ZoneStepsTest, UpdateUsesTheTargetsZoneAndItemNumbers) {
  Build();
  AddZones();
  view_.Choice.Options = kEveryZoneStep;
  view_.Choice.ReportOnly = false;
  // The run adds zones 5 and 6 after the Target's 4. Zone 6's optional fields come out as 0, and
  // NewZone's LTOPID as 0 because the Target has no Base.
  Run();
  // New zones and items are numbered by the Target; Source zone 3's items
  // go into the Target's zone 4 of the same name, never its zone 3. A new
  // zone's bounding tops are the Target's numbers of the same tops.
  EXPECT_THAT(TableRows(target_, "ZONEDEF",
                        {"ZID", "NAME", "KIND", "UMODE", "UTOPID", "LTOPID", "UDEPTH", "REMARKS"}),
              ElementsAre("ZID=2 NAME=WELL ZONE KIND= UMODE= UTOPID= LTOPID= UDEPTH= REMARKS=",
                          "ZID=3 NAME=Other KIND= UMODE= UTOPID= LTOPID= UDEPTH= REMARKS=",
                          "ZID=4 NAME=Reservoir KIND= UMODE= UTOPID= LTOPID= UDEPTH= REMARKS=",
                          "ZID=5 NAME=NewZone KIND=7 UMODE=T UTOPID=3 LTOPID=0 UDEPTH=10.5 "
                          "REMARKS=zone remark",
                          "ZID=6 NAME=reservoir KIND=0 UMODE= UTOPID=0 LTOPID=0 UDEPTH=0 "
                          "REMARKS="));
  // New items take numbers after the Target's highest, 34, in the order the steps run: NetPay 35
  // in the well zone, Perm 36 in zone 4, Pressure 37 in the new zone 5.
  EXPECT_THAT(
      TableRows(target_, "ZFLDDEF", {"ZID", "FID", "NAME"}),
      ElementsAre("ZID=1 FID=3 NAME=TOP", "ZID=2 FID=30 NAME=Thickness", "ZID=2 FID=35 NAME=NetPay",
                  "ZID=3 FID=32 NAME=Porosity", "ZID=3 FID=33 NAME=Perm",
                  "ZID=4 FID=31 NAME=Porosity", "ZID=4 FID=34 NAME=Pressure",
                  "ZID=4 FID=36 NAME=Perm", "ZID=5 FID=37 NAME=Pressure"));
  // Among the old rows only items 30 and 31 change. Items 32 and 33 in zone 3 keep their values,
  // and item 34 keeps its 1 because the Source's Pressure went to zone 5.
  EXPECT_THAT(TableRows(target_, "ZDATA", {"FID", "WSN", "ZID", "Z"}),
              ElementsAre("FID=30 WSN=101 ZID=2 Z=12", "FID=31 WSN=101 ZID=4 Z=0.25",
                          "FID=32 WSN=101 ZID=3 Z=0.1", "FID=33 WSN=101 ZID=3 Z=50",
                          "FID=34 WSN=101 ZID=4 Z=1", "FID=35 WSN=101 ZID=2 Z=3.5",
                          "FID=36 WSN=101 ZID=4 Z=100", "FID=37 WSN=101 ZID=5 Z=2000"));
}

TEST_F(ZoneStepsTest, SecondUpdateRunFindsNothingAndWritesNothing) {
  Build();
  AddZones();
  view_.Choice.Options = kEveryZoneStep;
  view_.Choice.ReportOnly = false;
  Run();
  const auto target_files = ProjectFiles(target_);
  Run();
  // Each section keeps its frame and its Source record count, with no details and a total of 0.
  EXPECT_THAT(Section("NEWWELLZONEITEMS"),
              ElementsAreArray(Frame("NEWWELLZONEITEMS", "New WELLZONE Item Definitions", "", {},
                                     "0 New WELLZONE Items Added")));
  EXPECT_THAT(Section("WELLZONEITEMS"),
              ElementsAreArray(Frame("WELLZONEITEMS", "WELL Zone Data", "Source Contains 2 Records",
                                     {}, "0 WELL Zone Items Updated")));
  EXPECT_THAT(Section("NEWZONES"), ElementsAreArray(Frame("NEWZONES", "New Zone Definitions", "",
                                                          {}, "0 New Zones Added")));
  EXPECT_THAT(Section("NEWZONEITEMS"),
              ElementsAreArray(Frame("NEWZONEITEMS", "New ZONE Item Definitions", "", {},
                                     "0 New ZONE Items Added")));
  EXPECT_THAT(Section("USERZONEITEMS"),
              ElementsAreArray(Frame("USERZONEITEMS", "USER Zone Data", "Source Contains 3 Records",
                                     {}, "0 USER Zone Items Updated")));
  EXPECT_EQ(ProjectFiles(target_), target_files);
}

TEST_F(ZoneStepsTest, WellZoneWithoutNewValuesShowsEachMissingValue) {
  Build();
  AddZones();
  view_.Choice.Options = {.WellZone = true};
  view_.Choice.ReportOnly = false;
  Run();
  // WellZone alone still runs the new-definition scan, so NetPay is added as item 35.
  EXPECT_THAT(Section("NEWWELLZONEITEMS"), ElementsAreArray(kNewWellZoneItems));
  EXPECT_THAT(Section("WELLZONEITEMS"),
              ElementsAreArray(Frame(
                  "WELLZONEITEMS", "WELL Zone Data", "Source Contains 2 Records",
                  {"[0000101] UWI-1                WELL ZONE - Thickness : 10.00000 ==> 12.00000"},
                  "1 WELL Zone Items Updated")));
  // NetPay's value is not added. The missing Target value becomes a message naming Source well 1
  // and Target item 35, and only Thickness is counted.
  EXPECT_THAT(view_.Messages, ElementsAre("error: findkey failed wsn=1 fid2=35"));
  // No Zones option, so the new-zone section is absent.
  EXPECT_THAT(Section("NEWZONES"), IsEmpty());
}

}  // namespace
}  // namespace morvasync
