// Filters through the table component: Filter, Filtered, FilterOptions and
// OnFilterRecord set while closed and while open, and what navigation,
// RecordCount and FindKey then see.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "components/ComponentFixture.h"
#include "components/StrataTable.h"
#include "engine/base/EngineError.h"

namespace strata {
namespace {

// ZoneData creates the table, fills it and closes it again. This lets each test choose its filter
// settings before or after opening.
class StrataDataSetFiltersTest : public strata_test::TComponentTest {
 protected:
  // ZDATA: WSN 1..6 (primary key) with ZID 1, 2, 3, 1, 2, 3 and NAME.
  TStrataTable& ZoneData() {
    // ByZid is a second index on ZID, not unique, since each ZID value occurs twice.
    CreateTable(temp_.Path(), "ZDATA",
                {{.Name = "WSN", .Type = TypeInteger},
                 {.Name = "ZID", .Type = TypeInteger},
                 {.Name = "NAME", .Type = TypeString, .Size = 20}},
                {"WSN"}, {{.Name = "ByZid", .Fields = {"ZID"}}});
    TStrataTable& table = Table("ZDATA");
    table.Open();
    for (int32_t wsn = 1; wsn <= 6; ++wsn) {
      table.Append();
      table.FieldByName("WSN").SetAsInteger(wsn);
      // (wsn - 1) % 3 + 1 gives ZID 1, 2, 3, 1, 2, 3 for WSN 1 to 6.
      table.FieldByName("ZID").SetAsInteger((wsn - 1) % 3 + 1);
      // The names differ in case ("even", "Odd") so a case-insensitive filter can be told apart.
      table.FieldByName("NAME").SetAsString(wsn % 2 == 0 ? "even" : "Odd");
      table.Post();
    }
    table.Close();
    return table;
  }

  static int32_t Wsn(TStrataTable& table) { return table.FieldByName("WSN").AsInteger(); }

  // Walk moves the cursor to First and leaves it at EOF. The returned WSNs are the records the
  // filter lets through.
  static std::vector<int32_t> Walk(TStrataTable& table) {
    std::vector<int32_t> seen;
    for (table.First(); !table.GetEOF(); table.Next()) seen.push_back(Wsn(table));
    return seen;
  }

  // EngineCodeOf returns STRATA_NONE when the action raises no engine error.
  static TEngineErrorCode EngineCodeOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const EStrataEngineError& error) {
      return error.ErrorCode;
    }
    return STRATA_NONE;
  }
};

TEST_F(StrataDataSetFiltersTest, FilterSetWhileClosedAppliesAtOpening) {
  TStrataTable& table = ZoneData();
  table.SetFilter("ZID=1");
  table.SetFiltered(true);
  table.Open();
  // ZID=1 passes WSN 1 and 4, and RecordCount counts only these.
  EXPECT_EQ(2, table.RecordCount());
  EXPECT_EQ(1, Wsn(table)) << "opened on the first passing record";
  EXPECT_EQ((std::vector<int32_t>{1, 4}), Walk(table));

  // Closing drops the filters; reopening makes them again.
  table.Close();
  table.SetFiltered(false);
  table.Open();
  EXPECT_EQ(6, table.RecordCount());
}

TEST_F(StrataDataSetFiltersTest, AssignmentsWhileOpenEndOnTheFirstRecord) {
  TStrataTable& table = ZoneData();
  table.Open();
  table.Last();
  // With empty filter text every record passes, but switching the filter on still moves the cursor
  // from the last record (6) to the first (1).
  table.SetFiltered(true);  // no filter text: every record
  EXPECT_EQ(6, table.RecordCount());
  EXPECT_EQ(1, Wsn(table));

  // ZID>2 passes WSN 3 and 6.
  table.SetFilter("ZID>2");
  EXPECT_EQ((std::vector<int32_t>{3, 6}), Walk(table));
  table.First();
  table.Next();
  // The cursor was on WSN 2 before this, so the check relies on the assignment moving to the first
  // passing record, which here is also 2.
  table.SetFilter("ZID=2");
  EXPECT_EQ(2, Wsn(table)) << "the first record with ZID 2";
  EXPECT_EQ((std::vector<int32_t>{2, 5}), Walk(table));

  // Changing the options keeps the filter text ZID=2, so the count stays 2.
  table.SetFilterOptions({.CaseInsensitive = true});
  EXPECT_EQ(2, table.RecordCount());
  // 'ODD' matches the "Odd" names, those of WSN 1, 3 and 5, only because the options ignore case.
  table.SetFilter("NAME = 'ODD'");
  EXPECT_EQ((std::vector<int32_t>{1, 3, 5}), Walk(table)) << "compared ignoring case";

  // Switching the filter off moves the cursor to the first record too, here from 6 back to 1.
  table.Last();
  table.SetFiltered(false);
  EXPECT_EQ(6, table.RecordCount());
  EXPECT_EQ(1, Wsn(table));

  // Filter text assigned while not filtered waits for Filtered.
  table.SetFilter("ZID=3");
  EXPECT_EQ(6, table.RecordCount());
  table.SetFiltered(true);
  EXPECT_EQ((std::vector<int32_t>{3, 6}), Walk(table));
}

TEST_F(StrataDataSetFiltersTest, FilterNoRecordPassesLeavesAnEmptyTable) {
  TStrataTable& table = ZoneData();
  table.SetFilter("ZID=9");
  table.SetFiltered(true);
  table.Open();
  // With no passing record, BOF and EOF are both true and the count is 0.
  EXPECT_TRUE(table.GetEOF());
  EXPECT_TRUE(table.GetBOF());
  EXPECT_EQ(0, table.RecordCount());
}

TEST_F(StrataDataSetFiltersTest, FindKeySeesOnlyPassingRecords) {
  TStrataTable& table = ZoneData();
  table.SetFilter("ZID=1");
  table.SetFiltered(true);
  table.Open();
  // WSN 2 exists, but its ZID of 2 fails the filter, so FindKey does not find it.
  EXPECT_FALSE(table.FindKey({2}));
  EXPECT_TRUE(table.FindKey({4}));
  EXPECT_EQ(4, Wsn(table));
}

TEST_F(StrataDataSetFiltersTest, AssignmentPostsTheRecordBeingEdited) {
  TStrataTable& table = ZoneData();
  table.SetFiltered(true);
  table.Open();
  // WSN 1 is edited to ZID 3 and left unposted. Assigning the filter posts it, so the table
  // returns to browse state and WSN 1 now passes ZID=3.
  table.Edit();
  table.FieldByName("ZID").SetAsInteger(3);
  table.SetFilter("ZID=3");
  EXPECT_EQ(dsBrowse, table.GetState());
  EXPECT_EQ((std::vector<int32_t>{1, 3, 6}), Walk(table));
}

TEST_F(StrataDataSetFiltersTest, RefusedFilterTextRaisesAndChangesNothing) {
  TStrataTable& table = ZoneData();
  table.SetFilter("ZID=1");
  table.SetFiltered(true);
  table.Open();
  // These texts lack a comparison, lack an operand or name an unknown field. Each is refused, and
  // the filter text and record count stay as before.
  for (const char* text : {"ZID", "ZID = ", "NOPE = 1"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(STRATA_INVALIDFILTER, EngineCodeOf([&] { table.SetFilter(text); }));
    EXPECT_EQ("ZID=1", table.GetFilter());
    EXPECT_EQ(2, table.RecordCount());
  }

  table.Close();
  table.SetFilter("ZID");
  // A refused filter text also makes Open fail. The table stays closed until a valid text is set.
  EXPECT_EQ(STRATA_INVALIDFILTER, EngineCodeOf([&] { table.Open(); }));
  EXPECT_FALSE(table.GetActive()) << "a table whose filter is refused stays closed";
  table.SetFilter("ZID=2");
  table.Open();
  EXPECT_EQ(2, table.RecordCount());
}

TEST_F(StrataDataSetFiltersTest, OnFilterRecordIsAskedOnlyAboutRecordsTheExpressionPassed) {
  TStrataTable& table = ZoneData();
  std::set<int32_t> asked;
  // The handler accepts only even WSNs and records which WSNs it was asked about.
  table.OnFilterRecord = [&](TDataSet& dataset, bool& accept) {
    const int32_t wsn = dataset.FieldByName("WSN").AsInteger();
    asked.insert(wsn);
    accept = wsn % 2 == 0;
  };
  table.SetFilter("ZID<3");
  table.SetFiltered(true);
  table.Open();
  // ZID<3 passes WSN 1, 2, 4 and 5. The handler is asked only about these and keeps 2 and 4, and
  // RecordCount agrees with the walk.
  EXPECT_EQ((std::set<int32_t>{1, 2, 4, 5}), asked);
  EXPECT_EQ((std::vector<int32_t>{2, 4}), Walk(table));
  EXPECT_EQ(2, table.RecordCount());
  EXPECT_EQ(dsBrowse, table.GetState());
}

}  // namespace
}  // namespace strata
