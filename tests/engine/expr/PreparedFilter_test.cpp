// Filters prepared for a table: normalisation, binding of constants, the
// case-insensitive and partial-compare options, prefix LIKE, the errors a
// filter raises, and deciding records without allocating.
#include "engine/expr/PreparedFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExpressionTestSupport.h"
// Counts every allocation of this test program (the no-allocation check).
#include "support/AllocationCounter.h"

namespace strata {
namespace {

using expr_testing::Describe;
using expr_testing::DetailOf;
using expr_testing::TestTable;
using expr_testing::TTestRecord;
using strata_test::CodeOf;

// Prepares the text for the test table and renders the bound tree in prefix form, for example (=
// ZID 1).
std::string BoundTree(const std::string& text, const TFilterOptions& options = {}) {
  TPreparedFilter filter(text, TestTable(), options);
  return Describe(filter.Tree());
}

// A constant on the left moves to the right with the operator reversed: 2 < ZID becomes (> ZID 2).
// The expected trees show this at the top and under NOT, but not inside AND.
TEST(PreparedFilterTest, ConstantFirstComparisonsAreMirroredAtTheTopOnly) {
  const expr_testing::TTextCase cases[] = {
      {"1 = ZID", "(= ZID 1)"},           {"2 < ZID", "(> ZID 2)"},
      {"2 >= ZID", "(<= ZID 2)"},         {"1 <> ZID", "(<> ZID 1)"},
      {"NOT 2 < ZID", "(NOT (> ZID 2))"}, {"1 = ZID AND X = 2", "(AND (= 1 ZID) (= X 2))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(BoundTree(c.Text), c.Expected);
  }
}

TEST(PreparedFilterTest, ConstantsAreComputedAndConvertedToTheColumnType) {
  // 1.7 converted to the integer column becomes 1, so the comparison stays integer and a ZID of 1
  // passes below.
  TPreparedFilter filter("ZID = 1.7", TestTable(), {});
  EXPECT_EQ(filter.Tree().Right->DataType, TypeInteger);
  EXPECT_EQ(filter.Tree().Right->Get<int32_t>(), 1);
  // Constant arithmetic is folded into a single constant node, 7.
  TPreparedFilter computed("ZID = 2 * 3 + 1", TestTable(), {});
  EXPECT_EQ(computed.Tree().Right->Kind, nkConstant);
  EXPECT_EQ(computed.Tree().Right->Get<int32_t>(), 7);
  EXPECT_EQ(BoundTree("F > 1"), "(> F 1)");
  // For a float column, the integer 1 is widened to float.
  TPreparedFilter widened("F > 1", TestTable(), {});
  EXPECT_EQ(widened.Tree().Right->DataType, TypeFloat);

  const std::vector<TFieldDescriptor> fields = expr_testing::TestFields();
  TTestRecord one(fields);
  one.Int("ZID", 1);
  TTestRecord two(fields);
  two.Int("ZID", 2);
  TPreparedFilter truncated("ZID = 1.7", TestTable(), {});
  EXPECT_TRUE(truncated.Passes(one.Data(), one.Size()));
  EXPECT_FALSE(truncated.Passes(two.Data(), two.Size()));
}

TEST(PreparedFilterTest, AConstantBeyondTheColumnTypeNeverBecomesNull) {
  // Converting 1e20 to a 32-bit integer fails; the comparison must then not
  // turn into "ZID IS NULL".
  const std::vector<TFieldDescriptor> fields = expr_testing::TestFields();
  TTestRecord empty(fields);
  TTestRecord small(fields);
  small.Int("ZID", 5);
  // Neither a NULL ZID nor 5 equals 1e20, and 5 is below it.
  TPreparedFilter equal("ZID = 1e20", TestTable(), {});
  EXPECT_FALSE(equal.Passes(empty.Data(), empty.Size()));
  EXPECT_FALSE(equal.Passes(small.Data(), small.Size()));
  TPreparedFilter less("ZID < 1e20", TestTable(), {});
  EXPECT_TRUE(less.Passes(small.Data(), small.Size()));
}

TEST(PreparedFilterTest, StringComparisonOptions) {
  const std::vector<TFieldDescriptor> fields = expr_testing::TestFields();
  // Builds a fresh record holding only NAME, and a fresh filter, for each case.
  const auto passes = [&](const std::string& text, const std::string& name,
                          const TFilterOptions& options = {}) {
    TTestRecord record(fields);
    record.Str("NAME", name);
    TPreparedFilter filter(text, TestTable(), options);
    return filter.Passes(record.Data(), record.Size());
  };
  const TFilterOptions insensitive{.CaseInsensitive = true};
  const TFilterOptions literal{.NoPartialCompare = true};
  struct TCase {
    const char* Name;
    const char* Text;
    const char* Value;
    TFilterOptions Options;
    bool Passes;
  };
  // A trailing star makes a prefix unless NoPartialCompare is set. A leading star, or a text of
  // stars only, stays literal. The case-insensitive option does not reach LIKE.
  const TCase cases[] = {
      {"case matters by default", "NAME = 'smith'", "Smith", {}, false},
      {"case-insensitive option", "NAME = 'smith'", "Smith", insensitive, true},
      {"case-insensitive not equal", "NAME <> 'smith'", "Smith", insensitive, false},
      {"prefix", "NAME = 'Sm*'", "Smith", {}, true},
      {"prefix needs its case", "NAME = 'sm*'", "Smith", {}, false},
      {"prefix ignoring case", "NAME = 'sm*'", "Smith", insensitive, true},
      {"prefix not met", "NAME = 'Sm*'", "Jones", {}, false},
      {"not equal to a prefix", "NAME <> 'Sm*'", "Jones", {}, true},
      {"no partial compare", "NAME = 'Sm*'", "Smith", literal, false},
      {"no partial compare, literal star", "NAME = 'Sm*'", "Sm*", literal, true},
      {"leading star is ordinary", "NAME = '*son'", "Jackson", {}, false},
      {"leading star matches itself", "NAME = '*son'", "*son", {}, true},
      {"LIKE prefix", "NAME LIKE 'Sm%'", "Smith", {}, true},
      {"LIKE prefix is case-sensitive", "NAME LIKE 'sm%'", "Smith", insensitive, false},
      {"NOT LIKE prefix", "NAME NOT LIKE 'Sm%'", "Smith", {}, false},
      {"LIKE with underscore", "NAME LIKE 'S_%'", "Smith", {}, true},
      {"LIKE suffix", "NAME LIKE '%son'", "Jackson", {}, true},
      {"UPPER on both sides", "UPPER(NAME) = UPPER('smith')", "Smith", {}, true},
      {"only stars stay a literal", "NAME = '**'", "Smith", insensitive, false},
      {"only stars match themselves", "NAME = '**'", "**", insensitive, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(passes(c.Text, c.Value, c.Options), c.Passes);
  }
}

TEST(PreparedFilterTest, BindingShapesForTheIndexLayer) {
  TPreparedFilter prefix("NAME = 'Sm*'", TestTable(), {});
  EXPECT_EQ(prefix.Tree().Kind, nkStringCompare);
  // The star is dropped: the constant keeps its 2 prefix characters, and PartialLength records how
  // many must match.
  EXPECT_EQ(prefix.Tree().PartialLength, 2u);
  EXPECT_EQ(prefix.Tree().Right->StrView(), "Sm");

  TPreparedFilter insensitive("NAME = 'smith'", TestTable(), {.CaseInsensitive = true});
  EXPECT_EQ(insensitive.Tree().Kind, nkStringCompare);
  EXPECT_TRUE(insensitive.Tree().CaseInsensitive);
  // The case-insensitive option makes no prefix, so PartialLength stays 0.
  EXPECT_EQ(insensitive.Tree().PartialLength, 0u);

  // LIKE with a single trailing % binds to the same prefix equality as 'Sm*', and NOT LIKE becomes
  // the not-equal form.
  TPreparedFilter like("NAME LIKE 'Sm%'", TestTable(), {});
  EXPECT_EQ(like.Tree().Kind, nkStringCompare);
  EXPECT_EQ(like.Tree().OpCode, opEqual);
  EXPECT_EQ(like.Tree().PartialLength, 2u);
  TPreparedFilter not_like("NAME NOT LIKE 'Sm%%'", TestTable(), {});
  EXPECT_EQ(not_like.Tree().OpCode, opNotEqual);
  // Patterns with _, with a leading %, or with no % at all stay general predicates.
  for (const char* text : {"NAME LIKE 'S_%'", "NAME LIKE '%son'", "NAME LIKE 'Smith'"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(TPreparedFilter(text, TestTable(), {}).Tree().Kind, nkPredicate);
  }
  EXPECT_EQ(TPreparedFilter("NAME = '*son'", TestTable(), {}).Tree().Kind, nkBinary);

  // UPPER on both sides binds to a case-insensitive comparison of NAME with the folded constant
  // SMITH. LOWER gives no such hint.
  TPreparedFilter hint("UPPER(NAME) = UPPER('smith')", TestTable(), {});
  EXPECT_TRUE(hint.Tree().CaseInsensitive);
  EXPECT_EQ(hint.Tree().Right->Kind, nkConstant);
  EXPECT_EQ(hint.Tree().Right->StrView(), "SMITH");
  EXPECT_FALSE(TPreparedFilter("LOWER(NAME) = 'x'", TestTable(), {}).Tree().CaseInsensitive);
}

TEST(PreparedFilterTest, FiltersThatCannotBePreparedRaise10051) {
  // ErrorOf returns the raised error or nothing, and the ASSERT guards the dereference below. A
  // column alone is not a boolean expression.
  const auto error = expr_testing::ErrorOf([] { TPreparedFilter("ZID", TestTable(), {}); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->ErrorCode, STRATA_INVALIDFILTER);
  EXPECT_EQ(error->DetailText, "filter expression must be a boolean expression");
  EXPECT_EQ(error->MessageText,
            "Filter error for the table 'ZDATA' - filter expression must be a boolean "
            "expression");
  // Incomplete text and a constant that cannot convert to the column's type each raise with their
  // own detail.
  EXPECT_EQ(DetailOf([] { TPreparedFilter("ZID =", TestTable(), {}); }),
            "Unknown or unexpected symbol '' found in filter expression");
  EXPECT_EQ(DetailOf([] { TPreparedFilter("ZID = 'abc'", TestTable(), {}); }),
            "Type mismatch between column 'ZID' and constant 'abc' in filter expression");
}

TEST(PreparedFilterTest, ConstantFirstAndColumnFirstSelectTheSameRecords) {
  const std::vector<TFieldDescriptor> fields = expr_testing::TestFields();
  TPreparedFilter column_first("ZID > 2", TestTable(), {});
  TPreparedFilter constant_first("2 < ZID", TestTable(), {});
  TPreparedFilter constant_free("1 = 1", TestTable(), {});
  EXPECT_TRUE(constant_free.IsConstant());
  EXPECT_FALSE(column_first.IsConstant());
  // zid -1 means a record with ZID left NULL, which passes neither form.
  for (int zid = -1; zid <= 5; ++zid) {
    TTestRecord record(fields);
    if (zid >= 0) record.Int("ZID", zid);
    SCOPED_TRACE(zid);
    EXPECT_EQ(column_first.Passes(record.Data(), record.Size()), zid > 2);
    EXPECT_EQ(constant_first.Passes(record.Data(), record.Size()), zid > 2);
  }
}

TEST(PreparedFilterTest, LongChainsWithinTheBoundsPrepareAndEvaluate) {
  // Typing, binding and evaluation walk the tree recursively; the parser's
  // bound on its height keeps them well inside the stack.
  TPreparedFilter filter(expr_testing::OrChain("ZID", 500), TestTable(), {});
  const std::vector<TFieldDescriptor> fields = expr_testing::TestFields();
  TTestRecord record(fields);
  // The chain matches 499 but not 500, as the two checks below show.
  record.Int("ZID", 499);
  EXPECT_TRUE(filter.Passes(record.Data(), record.Size()));
  record.Int("ZID", 500);
  EXPECT_FALSE(filter.Passes(record.Data(), record.Size()));
}

TEST(PreparedFilterTest, ColumnsThatCannotBeReadRaiseInsteadOfGuessing) {
  const std::vector<TFieldDescriptor> fields = expr_testing::TestFields();
  TTestRecord record(fields);
  TBlobReference stored;
  stored.FirstBlock = 5;
  // NOTE now holds a BLOB reference, so reading it needs the table's BlobReader.
  record.Image().SetBlobReference(record.F("NOTE"), stored);
  // A memo without a BLOB reader: no silent NULL.
  TPreparedFilter memo("NOTE IS NULL", TestTable(), {});
  // Without a reader, evaluation raises STRATA_NOTABLOB instead of treating the memo as NULL.
  EXPECT_EQ(CodeOf([&] { memo.Passes(record.Data(), record.Size()); }), STRATA_NOTABLOB);
  TFilterTable with_reader = TestTable();
  // The reader ignores its arguments and returns fixed text, which LIKE 'note%' matches.
  with_reader.BlobReader = [](const TFieldDescriptor&, const TBlobReference&) {
    return std::string("note text");
  };
  TPreparedFilter read("NOTE LIKE 'note%'", with_reader, {});
  EXPECT_TRUE(read.Passes(record.Data(), record.Size()));
  // A record image shorter than the fields: the image check refuses it.
  TPreparedFilter zid("ZID = 1", TestTable(), {});
  // 12 bytes is shorter than the record image, so evaluation raises STRATA_FILECORRUPT.
  EXPECT_EQ(CodeOf([&] { zid.Passes(record.Data(), 12); }), STRATA_FILECORRUPT);
}

TEST(PreparedFilterTest, DecidingRecordsAllocatesNothingOnceWarm) {
  const std::vector<TFieldDescriptor> fields = expr_testing::TestFields();
  std::vector<TTestRecord> records;
  for (int i = 0; i < 64; ++i) {
    TTestRecord record(fields);
    record.Int("ZID", i % 7).Int("X", i).Str("NAME", i % 2 ? "Smith" : "Jones");
    record.Double("F", i * 0.5).Date("D", "2003-01-31");
    // Records are copied into the vector during setup, before any allocation is counted.
    records.push_back(record);
  }
  TPreparedFilter filter(
      "(ZID = 1 OR X BETWEEN 10 AND 20) AND NAME LIKE '%mi%' AND F * 2 > X - 1 AND "
      "EXTRACT(WEEK FROM D) = 5 AND UPPER(NAME) <> 'X' AND ZID IN (1, 2, 3)",
      TestTable(), {});
  int passed = 0;
  // The first pass may allocate while the filter's working storage grows; only later passes are
  // measured.
  for (auto& r : records) passed += filter.Passes(r.Data(), r.Size());  // warms the pool
  const int64_t before = strata_test::AllocationCount();
  int again = 0;
  for (int round = 0; round < 10; ++round) {
    for (auto& r : records) again += filter.Passes(r.Data(), r.Size());
  }
  // Ten more passes over the 64 records must allocate nothing and pass ten times as often as the
  // first pass. That first count must be non-zero, so passing records are covered too.
  EXPECT_EQ(strata_test::AllocationCount() - before, 0);
  EXPECT_EQ(again, passed * 10);
  EXPECT_GT(passed, 0);
}

}  // namespace
}  // namespace strata
