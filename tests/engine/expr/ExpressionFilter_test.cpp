// Expression filters on real cursors: what a filtered cursor shows and
// counts, how filter texts are refused, that filtering writes nothing, and a
// differential test of random filters over random tables against
// record-by-record evaluation.
#include "engine/expr/ExpressionFilter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "FilterTextGenerator.h"
#include "engine/lang/Language.h"
#include "engine/lang/TextForms.h"
#include "support/CursorTestBase.h"
#include "support/EngineErrorCode.h"

namespace strata {
namespace {

using expr_testing::TFilterGenerator;
using strata_test::CodeOf;

// Value records: ID (primary key), ZID, NAME and a memo.
std::vector<TFieldDef> ValueFields() {
  // Append writes ID, ZID and NAME by position, so these three must stay first and in this order.
  // NOTE is never written.
  return {{.Name = "ID", .Type = TypeInteger},
          {.Name = "ZID", .Type = TypeInteger},
          {.Name = "NAME", .Type = TypeString, .Size = 20},
          {.Name = "NOTE", .Type = TypeBlob, .SubType = SubMemo}};
}

struct TValue {
  int32_t Id;
  int32_t Zid;
  const char* Name;
};

// ZID 1: ids 2, 4, 5; ZID 3: ids 3, 6.
const std::vector<TValue> kValues = {{5, 1, "echo"},    {1, 2, "alpha"}, {4, 1, "Delta"},
                                     {3, 3, "charlie"}, {2, 1, "bravo"}, {6, 3, "Foxtrot"}};

// The record is copied so that TRecordImage gets a writable buffer. A name not found gives -1,
// which cannot be told apart from a stored -1.
int32_t FieldValue(const TDataCursor& cursor, const std::vector<uint8_t>& record,
                   const char* name) {
  std::vector<uint8_t> copy = record;
  for (const TFieldDescriptor& field : cursor.Fields()) {
    if (field.Name == name) return TRecordImage(copy.data(), cursor.RecordSize()).GetInteger(field);
  }
  return -1;
}

// The filter is returned so the caller can drop it before the next case.
TFilter* Activate(TDataCursor& cursor, const std::string& text,
                  const TExpressionFilterFlags& flags = {}) {
  TFilter* filter = AddFilter(cursor, text, flags);
  cursor.ActivateFilter(filter);
  return filter;
}

class ExpressionFilterTest : public strata_test::TCursorTestBase {
 protected:
  ExpressionFilterTest() : TCursorTestBase("strata_expression_filter_") {}

  // ID is the primary key, and kValues is appended out of ID order, so primary-key order, each
  // index's order and insertion order all differ.
  TDataCursor& OpenValues() {
    CreateTable(folder_, "VALS", ValueFields(), {"ID"},
                {{.Name = "ByZid", .Fields = {"ZID"}}, {.Name = "ByName", .Fields = {"NAME"}}});
    TDataCursor& cursor = Open("VALS");
    for (const TValue& value : kValues) Append(cursor, value);
    return cursor;
  }

  static void Append(TDataCursor& cursor, const TValue& value) {
    // InitRecord runs before the setters so that fields left unset start out empty rather than
    // holding stale bytes.
    std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
    cursor.InitRecord(record.data());
    TRecordImage image(record.data(), cursor.RecordSize());
    image.SetInteger(cursor.Fields()[0], value.Id);
    image.SetInteger(cursor.Fields()[1], value.Zid);
    image.SetString(cursor.Fields()[2], value.Name);
    cursor.AppendRecord(record.data(), true);
  }

  // Values of a field of every visible record, in cursor order.
  static std::vector<int32_t> Visible(TDataCursor& cursor, const char* field = "ID") {
    std::vector<int32_t> values;
    std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      values.push_back(FieldValue(cursor, record, field));
    }
    return values;
  }
};

// Each index is tried with both flags off and then both on. Count, visible order and a clone's
// order must agree in every combination.
TEST_F(ExpressionFilterTest, ZidEqualsOneShowsOnlyItsRecordsInIndexOrder) {
  TDataCursor& cursor = OpenValues();
  struct TCase {
    const char* Index;
    std::vector<int32_t> Ids;
  };
  // Names in byte order (Delta, bravo, echo); equal ZIDs in the order the
  // records were added (5, 4, 2).
  const TCase cases[] = {{"", {2, 4, 5}}, {"ByName", {4, 2, 5}}, {"ByZid", {5, 4, 2}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Index);
    cursor.SetIndexName(c.Index);
    for (const bool estimate : {false, true}) {
      TFilter* filter =
          Activate(cursor, "ZID=1", {.EstimateKeys = estimate, .ComplementScan = estimate});
      EXPECT_EQ(3, cursor.GetRecordCount());
      EXPECT_EQ(c.Ids, Visible(cursor));
      EXPECT_EQ(c.Ids, Visible(*cursor.CloneCursor())) << "a clone filters alike";
      cursor.DropFilter(filter);
    }
  }
}

// Each comparison is written with the column on each side, and both forms must select the same ids
// in the same count.
TEST_F(ExpressionFilterTest, ComparisonsWrittenEitherWayRoundSelectTheSameRecords) {
  TDataCursor& cursor = OpenValues();
  struct TCase {
    const char* Written;
    const char* Mirrored;
    std::vector<int32_t> Ids;
  };
  const TCase cases[] = {{"ZID>2", "2<ZID", {3, 6}},
                         {"ZID<=1", "1>=ZID", {2, 4, 5}},
                         {"ZID<>1", "1<>ZID", {1, 3, 6}},
                         {"NOT ZID=1", "NOT 1=ZID", {1, 3, 6}}};
  for (const TCase& c : cases) {
    for (const char* text : {c.Written, c.Mirrored}) {
      SCOPED_TRACE(text);
      TFilter* filter = Activate(cursor, text);
      EXPECT_EQ(c.Ids, Visible(cursor));
      EXPECT_EQ(static_cast<int32_t>(c.Ids.size()), cursor.GetRecordCount());
      cursor.DropFilter(filter);
    }
  }
}

// With nothing passing, the cursor is at both BOF and EOF, and reading returns STRATA_EOF.
TEST_F(ExpressionFilterTest, FilterNoRecordPassesLeavesNoRecords) {
  TDataCursor& cursor = OpenValues();
  Activate(cursor, "ZID=99");
  EXPECT_TRUE(cursor.GetBOF());
  EXPECT_TRUE(cursor.GetEOF());
  EXPECT_EQ(0, cursor.GetRecordCount());
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
  EXPECT_EQ(STRATA_EOF, cursor.GetNextRecord(record.data()));
}

// Every refused text throws STRATA_INVALIDFILTER, with a message that names the table before the
// detail. An empty detail checks only that prefix. Afterwards no filter is left on the cursor and
// all six records still count.
TEST_F(ExpressionFilterTest, RefusedTextsLeaveTheCursorUnchanged) {
  TDataCursor& cursor = OpenValues();
  struct TCase {
    const char* Text;
    const char* Detail;
  };
  const TCase cases[] = {
      {"ZID", "filter expression must be a boolean expression"},
      {"ZID + 1", "filter expression must be a boolean expression"},
      {"NOPE = 1", "Invalid column name 'NOPE'"},
      {"ZID = 'abc'", "Type mismatch"},
      {"ZID = ", ""},
      // Text after a complete expression is refused, not ignored.
      {"ZID=1 ZID=2", "Unknown or unexpected symbol 'ZID' found in filter expression"},
      {"ZID=1)", "Unknown or unexpected symbol ')' found in filter expression"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    try {
      AddFilter(cursor, c.Text, {});
      ADD_FAILURE() << "accepted";
    } catch (const EStrataEngineError& e) {
      EXPECT_EQ(STRATA_INVALIDFILTER, e.ErrorCode);
      const std::string message = e.what();
      EXPECT_NE(message.find("Filter error for the table 'VALS' - " + std::string(c.Detail)),
                std::string::npos)
          << message;
    }
    EXPECT_EQ(0, cursor.GetFilterCount());
    EXPECT_EQ(6, cursor.GetRecordCount());
  }
  // A full list refuses before the text is even read.
  for (int i = 0; i < TDataCursor::kMaxFilters; ++i) AddFilter(cursor, "ZID=1", {});
  EXPECT_EQ(STRATA_INTERNALLIMIT, CodeOf([&] { AddFilter(cursor, "ZID", {}); }));
}

// The callback records the id of every record it is shown and passes them all. Only the ZID 1 ids
// may appear.
TEST_F(ExpressionFilterTest, CallbackIsNeverAskedAboutRecordsTheExpressionRejected) {
  TDataCursor& cursor = OpenValues();
  std::set<int32_t> asked;
  auto callback = [&](void*, TDataCursor& c, const uint8_t* record, int32_t) {
    asked.insert(FieldValue(c, std::vector<uint8_t>(record, record + c.RecordSize()), "ID"));
    return true;
  };
  // The callback is added first; the expression still goes before it.
  cursor.AddFilter(callback, nullptr, true);
  AddFilter(cursor, "ZID=1", {.EstimateKeys = true, .ComplementScan = true});
  cursor.ActivateFilter(nullptr);
  EXPECT_EQ((std::set<int32_t>{2, 4, 5}), asked);
  // An appended ZID 2 record fails the expression, so the callback must not see it.
  Append(cursor, {7, 2, "golf"});
  EXPECT_EQ((std::set<int32_t>{2, 4, 5}), asked);
}

// On the ByZid index, an appended ZID 2 record stays hidden and the count stays 3. An appended ZID
// 1 record shows at once, raises the count to 4 and becomes the current record.
TEST_F(ExpressionFilterTest, AppendThroughTheFilteredCursorIsShownOrHiddenAtOnce) {
  TDataCursor& cursor = OpenValues();
  cursor.SetIndexName("ByZid");
  Activate(cursor, "ZID=1");
  Append(cursor, {8, 2, "hotel"});
  EXPECT_EQ(3, cursor.GetRecordCount());
  EXPECT_EQ((std::vector<int32_t>{5, 4, 2}), Visible(cursor));
  Append(cursor, {9, 1, "india"});
  EXPECT_EQ(4, cursor.GetRecordCount());
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
  ASSERT_EQ(0, cursor.GetCurRecord(record.data()));
  EXPECT_EQ(9, FieldValue(cursor, record, "ID")) << "the cursor stands on the new record";
}

TEST_F(ExpressionFilterTest, FilteringChangesNothingInTheTableFiles) {
  {
    TDataCursor& cursor = OpenValues();
    cursor.CloseCursor();
  }
  TearDown();
  // Each file's bytes are read whole, and a missing file reads as an empty string. The assert on
  // the data file makes sure the comparison is not between empty strings.
  const auto contents = [&] {
    std::vector<std::string> files;
    for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
      std::ifstream in(folder_ + "VALS" + extension, std::ios::binary);
      files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
  };
  const std::vector<std::string> before = contents();
  ASSERT_FALSE(before[0].empty());
  {
    TDataCursor& cursor = Open("VALS");
    for (const char* text : {"ZID=1", "NAME > 'c' AND ZID <> 3", "NOTE IS NULL OR ZID = 2"}) {
      SCOPED_TRACE(text);
      cursor.SetIndexName("ByName");
      TFilter* filter = Activate(cursor, text, {.EstimateKeys = true, .ComplementScan = true});
      Visible(cursor);
      cursor.GetRecordCount();
      cursor.DeactivateFilter(filter);
      cursor.DropFilter(filter);
    }
    cursor.CloseCursor();
  }
  // Filtering, counting and dropping on the ByName index with both estimate flags on must leave
  // all three files byte-identical.
  TearDown();
  EXPECT_EQ(before, contents());
}

// ---------------------------------------------------------------------------
// Random filters through real cursors

// The columns the generator writes filters over, with indexes on ZID, NAME
// (as it is and case-insensitive), D (descending) and F.
std::vector<TFieldDef> RandomFields() {
  return {{.Name = "ZID", .Type = TypeInteger},
          {.Name = "X", .Type = TypeInteger},
          {.Name = "NAME", .Type = TypeString, .Size = 20},
          {.Name = "D", .Type = TypeDate},
          {.Name = "F", .Type = TypeFloat}};
}

std::vector<TIndexDef> RandomIndexes() {
  return {{.Name = "ByZid", .Fields = {"ZID"}},
          {.Name = "ByName", .Fields = {"NAME"}},
          {.Name = "ByNameCi", .Fields = {"NAME"}, .CaseInsensitive = true},
          {.Name = "ByDate", .Fields = {"D"}, .Descending = true},
          {.Name = "ByF", .Fields = {"F"}}};
}

class CursorFilterDifferentialTest : public strata_test::TCursorTestBase {
 protected:
  CursorFilterDifferentialTest() : TCursorTestBase("strata_filter_differential_") {}

  void FillRandom(TDataCursor& cursor, std::mt19937& random, int records) {
    // pick(n) is uniform over 0 to n - 1, so pick(6) is nonzero five times in six, and about one
    // field in six stays NULL after InitRecord.
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    // The names mix case variants, prefixes and a byte above 127, so case-insensitive comparison
    // and collation order both matter.
    static const char* names[] = {"Smith", "smith", "Smyth", "S",        "Jones",
                                  "Sm",    "Zed",   "SMITH", "\xC4rger", "arger"};
    const auto& f = cursor.Fields();
    std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
    for (int i = 0; i < records; ++i) {
      cursor.InitRecord(record.data());
      TRecordImage image(record.data(), cursor.RecordSize());
      if (pick(6)) image.SetInteger(f[0], pick(10));
      if (pick(6)) image.SetInteger(f[1], pick(10) - 1);
      if (pick(6)) image.SetString(f[2], names[pick(10)]);
      if (pick(6)) image.SetDate(f[3], ParseEngineDate("2003-01-" + std::to_string(10 + pick(10))));
      // F takes values from 0 to 4.5 in halves; D spans 2003-01-10 to 2003-01-19; X runs from -1
      // to 8.
      if (pick(6)) image.SetDouble(f[4], pick(5) + 0.5 * pick(2));
      cursor.AppendRecord(record.data(), false);
    }
    // Deleted records leave holes the filters must not show.
    for (int i = 0; i < records / 10; ++i) {
      // About a tenth of the records are deleted by record number, which starts at 1 and picks
      // among the records still counted.
      cursor.SetToRecNo(1 + pick(cursor.GetRecordCount()));
      if (cursor.GetCurRecord(record.data()) == 0) cursor.DeleteRecord(record.data(), true);
    }
  }

  // Physical numbers of the records passing the filter, by evaluating every
  // live record of an unfiltered cursor.
  static std::set<int32_t> ByScanning(TDataCursor& scan, const std::string& text,
                                      const TFilterOptions& options) {
    TFilterTable table;
    table.TableName = scan.GetTableName();
    table.Fields = scan.Fields();
    table.LanguageId = scan.LanguageId();
    table.SortId = scan.SortId();
    TPreparedFilter filter(text, table, options);
    std::set<int32_t> passing;
    std::vector<uint8_t> record(static_cast<size_t>(scan.RecordSize()));
    scan.SetToBegin();
    while (scan.GetNextRecord(record.data()) == 0) {
      if (filter.Passes(record.data(), scan.RecordSize())) {
        passing.insert(scan.GetPhysicalRecordNumber());
      }
    }
    return passing;
  }

  static std::set<int32_t> ByCursor(TDataCursor& cursor) {
    std::set<int32_t> shown;
    std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      shown.insert(cursor.GetPhysicalRecordNumber());
    }
    return shown;
  }

  // Each seed builds a fresh table. The same seed drives both the data and the generator, so a
  // failing seed can be rerun alone.
  void Run(uint16_t language_id, uint32_t first_seed, int tables, int filters) {
    static const char* orders[] = {"", "ByZid", "ByName", "ByDate"};
    for (uint32_t seed = first_seed; seed < first_seed + tables; ++seed) {
      const std::string name = "RND" + std::to_string(seed);
      CreateTable(folder_, name, RandomFields(), {}, RandomIndexes(), {.LanguageId = language_id});
      // Without a primary key a cursor walks in natural order.
      TDataCursor& natural = Open(name);
      std::mt19937 random(seed);
      FillRandom(natural, random, 150);
      // One cursor walks in natural order, one switches between indexes, and the scan cursor stays
      // unfiltered as the reference.
      TDataCursor& ordered = Open(name);
      TDataCursor& scan = Open(name);
      TFilterGenerator generator(seed);
      for (int i = 0; i < filters; ++i) {
        const std::string text = generator.Filter();
        // The flags cycle on i modulo 2, 3 and 5, so across the 300 filters the combinations of
        // flags and index orders vary.
        const TExpressionFilterFlags flags{
            .Compare = {.CaseInsensitive = (i % 3) == 0, .NoPartialCompare = (i % 5) == 0},
            .EstimateKeys = (i % 2) == 0,
            .ComplementScan = (i % 3) == 1};
        const char* order = orders[i % 4];
        TDataCursor& cursor = *order == '\0' ? natural : ordered;
        if (*order != '\0') cursor.SetIndexName(order);
        TFilter* filter = Activate(cursor, text, flags);
        // Only the comparison options reach the reference, so EstimateKeys and ComplementScan must
        // not change which records pass.
        const std::set<int32_t> expected = ByScanning(scan, text, flags.Compare);
        // The failure message carries the seed, language, filter number, order and text, enough to
        // reproduce the case.
        ASSERT_EQ(expected, ByCursor(cursor))
            << "seed " << seed << " language " << language_id << " filter " << i << " order '"
            << order << "': " << text;
        ASSERT_EQ(static_cast<int32_t>(expected.size()), cursor.GetRecordCount())
            << "seed " << seed << " filter " << i << ": " << text;
        cursor.DropFilter(filter);
      }
    }
  }
};

// A case whose collation is not available is reported on stderr and skipped rather than failed.
TEST_F(CursorFilterDifferentialTest, VisibleRecordsEqualRecordByRecordEvaluation) {
  struct TCase {
    const char* Name;
    uint16_t LanguageId;
    uint32_t FirstSeed;
    int Tables;
  };
  const TCase cases[] = {{"byte order", kAnsiLanguageId, 1, 4},
                         {"German collation: string bounds from its order map", 0x0407, 100, 3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!IsLanguageAvailable(c.LanguageId, kDefaultSortId)) {
      std::cerr << "skipped, no such collation: " << c.Name << "\n";
      continue;
    }
    Run(c.LanguageId, c.FirstSeed, c.Tables, 300);
  }
}

}  // namespace
}  // namespace strata
