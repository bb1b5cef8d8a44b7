/*
 * Tests the helpers that label items and compare one field of a Source record with a Target
 * record. ItemLabel is checked on a table of names and codes. The fixture builds two projects with
 * one LOCAT record each and positions both tables on it. Compare runs the float, integer and
 * string update helpers inside a report run and returns the report's CR LF separated lines.
 */
#include "app/FieldPrimitives.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "RecordingView.h"
#include "SyncProjectFixture.h"
#include "TempFolder.h"
#include "app/ReportLines.h"

namespace morvasync {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace morvasync::testing;

TEST(ItemLabelTest, NameTrimmedAndCodeWhenNotBlank) {
  struct TCase {
    const char* Name;
    const char* ItemName;
    const char* Code;
    const char* Expected;
  };
  const TCase cases[] = {
      {"name alone", "Top A", "", "Top A"},
      {"blanks around the name go", "  Top A  ", "", "Top A"},
      {"code in brackets", "Top A", "SRC", "Top A [SRC]"},
      {"code kept as it is", "Top A", " SRC ", "Top A [ SRC ]"},
      {"blank code is no code", "Top A", "   ", "Top A"},
  };
  for (const TCase& c : cases) EXPECT_EQ(ItemLabel(c.ItemName, c.Code), c.Expected) << c.Name;
}

// One Source and one Target "LOCAT" record to compare field by field.
class FieldPrimitivesTest : public ::testing::Test {
 protected:
  FieldPrimitivesTest() : temp_("morvasync-fields"), view_(temp_.Path()) {
    CreateProjectTables(temp_.Path() + "/Source");
    CreateProjectTables(temp_.Path() + "/Target");
    TProjectWriter(temp_.Path() + "/Source")
        .Add("LOCAT", {{"WSN", 1}, {"LAT", 12.5}, {"LON", 0.1 + 0.2}, {"X", 7.0}});
    TProjectWriter(temp_.Path() + "/Target")
        .Add("LOCAT", {{"WSN", 1}, {"LAT", NullValue}, {"LON", 0.3}, {"X", 7.0}});
    projects_.Open(temp_.Path() + "/Source", temp_.Path() + "/Target");
    projects_.SetupTable(projects_.StrataTable1, TSide::Source, "LOCAT");
    projects_.SetupTable(projects_.StrataTable2, TSide::Target, "LOCAT");
    projects_.StrataTable1.First();
    projects_.StrataTable2.First();
  }

  std::vector<std::string> Compare(bool report_only) {
    view_.Choice.ReportOnly = report_only;
    {
      // Closing this block destroys the run and the report before lines.txt is read back below.
      TSyncReport report(temp_.Path() + "/lines.txt");
      TSyncRun run(view_, report, projects_, items_);
      strata::TStrataTable& target = projects_.StrataTable2;
      // Edit comes before the helpers and Post after, so any copied values are stored in the
      // Target record.
      target.Edit();
      for (const char* field : {"LAT", "LON", "X"}) {
        UpdateTableFloatZ(run, projects_.StrataTable1, target, field, "UWI", 12, "Top", "S");
      }
      // These two comparisons add no lines: WSN is 1 on both sides, and X is 7.0 on both, here
      // compared as a string.
      UpdateTableIntegerZ(run, projects_.StrataTable1, target, "WSN", "UWI", 12, "Top", "");
      UpdateTableStringZ(run, projects_.StrataTable1, target, "X", "UWI", 12, "Top", "");
      target.Post();
    }
    std::vector<std::string> lines;
    std::string text = ReadFile(temp_.Path() + "/lines.txt");
    // Keeps only lines ended by CR LF; text after the last pair is dropped.
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

  TTempFolder temp_;
  TRecordingView view_;
  TSyncProjects projects_;
  TItemList items_;
};

TEST_F(FieldPrimitivesTest, ItemLinesAndCopies) {
  // Values that print alike but differ in the last bit are still reported.
  const std::vector<std::string> expected = {
      "[0000012] UWI                  Top [S]              :  ==> 12.50000",
      "[0000012] UWI                  Top [S]              : 0.30000 ==> 0.30000"};
  EXPECT_THAT(Compare(true), ElementsAre(expected[0], expected[1]));
  EXPECT_EQ(projects_.StrataTable2.FieldByName("LAT").AsFloat(), NullValue);
  // Updating lists the same two lines and copies both values, LON getting the Source's exact sum.
  // A third run then finds no difference.
  EXPECT_THAT(Compare(false), ElementsAre(expected[0], expected[1]));
  EXPECT_EQ(projects_.StrataTable2.FieldByName("LAT").AsFloat(), 12.5);
  EXPECT_EQ(projects_.StrataTable2.FieldByName("LON").AsFloat(), 0.1 + 0.2);
  EXPECT_THAT(Compare(false), IsEmpty());
}

}  // namespace
}  // namespace morvasync
