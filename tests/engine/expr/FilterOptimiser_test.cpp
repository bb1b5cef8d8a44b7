// Index-assisted filter bitmaps over an in-memory table whose indexes hold
// real key images: which conditions indexes answer, what is read, and a
// differential test against record-by-record evaluation.
#include "engine/expr/FilterOptimiser.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ExpressionTestSupport.h"
#include "FilterTextGenerator.h"
#include "engine/lang/Language.h"

namespace strata {
namespace {

using expr_testing::TestFields;
using expr_testing::TFilterGenerator;
using expr_testing::TTestRecord;

// Shape of a one-field index for AddIndex. The flags default to false, so {"ZID"} is ascending and
// case-sensitive, {"NAME", true} is case-insensitive and {"D", false, true} is descending.
struct TIndexShape {
  const char* Field;
  bool CaseInsensitive = false;
  bool Descending = false;
};

// A table in memory: record images, indexes on single fields with the key
// images a data file would hold, and counters of what a computation read.
class TMemoryTable : public TFilterIndexAccess {
 public:
  // context_ keeps the address of this object's own fields_. fields_ is declared before context_,
  // so it is initialised first. A copied table would still point at the original's fields.
  TMemoryTable(std::vector<TFieldDescriptor> fields, uint16_t language_id)
      : fields_(std::move(fields)) {
    context_.Fields = &fields_;
    context_.LanguageId = language_id;
  }

  const std::vector<TFieldDescriptor>& Fields() const { return fields_; }
  // Appends a record with every field NULL. Records are numbered 1, 2, ... in the order they are
  // added. Holding them by unique_ptr keeps the returned reference valid while later Add calls
  // grow the vector.
  TTestRecord& Add() {
    records_.push_back(std::make_unique<TTestRecord>(fields_));
    return *records_.back();
  }
  // Only notes the number: the record stays in records_ and in RecordCount, and indexes already
  // built keep its key. Deleting the same number twice is harmless, since IsDeleted only asks
  // whether the number is present.
  void Delete(int32_t n) { deleted_.push_back(n); }
  bool IsDeleted(int32_t n) const {
    return std::find(deleted_.begin(), deleted_.end(), n) != deleted_.end();
  }
  // n is 1-based, and at() throws for a number outside 1..RecordCount.
  const TTestRecord& Record(int32_t n) const { return *records_.at(static_cast<size_t>(n - 1)); }

  // Builds the index from the records present now, so records must be added and deleted before it.
  // A record added later has no key, and deleted records get no key.
  void AddIndex(const TIndexShape& wanted) {
    TIndexDescriptor index;
    index.Name = wanted.Field;
    index.FieldCount = 1;
    index.CaseInsensitive = wanted.CaseInsensitive;
    index.DescendingFields[0] = wanted.Descending ? 1 : 0;
    for (size_t i = 0; i < fields_.size(); ++i) {
      // Field numbers are 1-based: the first field is number 1.
      if (fields_[i].Name == wanted.Field) index.FieldNumbers[0] = static_cast<uint16_t>(i + 1);
    }
    // The key length must be known before the key images below are sized.
    index.KeyLength = static_cast<uint16_t>(IndexKeyLength(context_, index));
    // Keys_ tests key images of this index against ranges. Keys starts empty and is filled below.
    TIndex built{index, std::make_unique<TFirstFieldKeys>(context_, index), {}};
    for (size_t n = 1; n <= records_.size(); ++n) {
      std::vector<uint8_t> key(index.KeyLength);
      const TTestRecord& r = *records_[n - 1];
      BuildKeyImage(context_, index, r.Data(), static_cast<size_t>(r.Size()), key.data());
      // Keys keep record order, not key order. CountRange and ScanRange test every key, so the
      // order does not matter.
      if (!IsDeleted(static_cast<int32_t>(n))) built.Keys.emplace_back(std::move(key), n);
    }
    indexes_.push_back(std::move(built));
  }

  int32_t RecordCount() override { return static_cast<int32_t>(records_.size()); }
  int32_t RecordLength() override { return records_.empty() ? 0 : records_[0]->Size(); }
  // Finds the first index whose field is field_no (1-based). For a string field the index's
  // case-insensitivity must equal the request, so a case-insensitive search on NAME fails until
  // {"NAME", true} exists. Other types ignore the flag. The previous selection is stacked so
  // RestoreIndex can return to it.
  bool SelectIndex(uint16_t field_no, bool case_insensitive) override {
    for (size_t i = 0; i < indexes_.size(); ++i) {
      const TIndexDescriptor& d = indexes_[i].Descriptor;
      const bool text = fields_[field_no - 1].DataType == TypeString;
      if (d.FieldNumbers[0] == field_no && (!text || d.CaseInsensitive == case_insensitive)) {
        previous_.push_back(selected_);
        selected_ = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }
  // Undoes the most recent SelectIndex that returned true; calls must pair with those.
  void RestoreIndex() override {
    selected_ = previous_.back();
    previous_.pop_back();
  }
  const TFirstFieldKeys& SelectedKeys() override { return *indexes_.at(selected_).Keys_; }
  int32_t SelectedKeyLength() override { return indexes_.at(selected_).Descriptor.KeyLength; }
  // Counts the selected index's keys inside range by testing each one. When FailReads is set,
  // count is still filled and Counts still rises, but the call reports failure.
  bool CountRange(const TKeyRange& range, int32_t& count) override {
    ++Counts;
    count = 0;
    for (const auto& [key, n] : indexes_.at(selected_).Keys) {
      count += SelectedKeys().InRange(range, key.data());
    }
    return !FailReads;
  }
  // Replaces the bitmap's contents with exactly the records whose key lies in range, rather than
  // narrowing what it held. Example: ZID=1 on the fixture sets records 1, 11, ..., 91.
  bool ScanRange(const TKeyRange& range, TRecordsBitmap& bitmap) override {
    ++Scans;
    bitmap.ClearAll();
    for (const auto& [key, n] : indexes_.at(selected_).Keys) {
      if (SelectedKeys().InRange(range, key.data())) bitmap.Set(static_cast<int32_t>(n));
    }
    return !FailReads;
  }
  // Hands out record n's stored image and its deletion flag. Each call counts as one read, which
  // is how the tests see how many records evaluation touched.
  bool ReadRecord(int32_t n, const uint8_t*& data, int& size, bool& deleted) override {
    ++Reads;
    data = records_.at(static_cast<size_t>(n - 1))->Data();
    size = records_[static_cast<size_t>(n - 1)]->Size();
    deleted = IsDeleted(n);
    return !FailReads;
  }
  // Complement scans are offered only for language 0, so the German differential run never takes
  // them, even when its options ask for them.
  bool AllowsComplementScan() override { return context_.LanguageId == 0; }

  // Describes the table to TPreparedFilter, with the fields copied and the language carried over.
  TFilterTable Table() const {
    TFilterTable table;
    table.TableName = "ZDATA";
    table.Fields = fields_;
    table.LanguageId = context_.LanguageId;
    return table;
  }
  // The live records: the candidates of a filter without a range.
  std::unique_ptr<TRecordsBitmap> Live() {
    auto live = std::make_unique<TRecordsBitmap>();
    // Sized to every record number, deleted ones included, so the bit of record n exists for every
    // n up to RecordCount.
    live->SetSize(RecordCount());
    for (int32_t n = 1; n <= RecordCount(); ++n) {
      if (!IsDeleted(n)) live->Set(n);
    }
    return live;
  }
  void ResetCounters() { Counts = Scans = Reads = 0; }

  // Public so tests can read them after a run; ResetCounters zeroes all three.
  int Counts = 0;
  int Scans = 0;
  int Reads = 0;
  // When true, each count, scan and read still does its work but returns false.
  bool FailReads = false;

 private:
  // One index: its descriptor, the key tester built for it, and its key images paired with record
  // numbers.
  struct TIndex {
    TIndexDescriptor Descriptor;
    std::unique_ptr<TFirstFieldKeys> Keys_;
    std::vector<std::pair<std::vector<uint8_t>, size_t>> Keys;
  };
  std::vector<TFieldDescriptor> fields_;
  TKeyContext context_;
  std::vector<std::unique_ptr<TTestRecord>> records_;
  std::vector<int32_t> deleted_;
  std::vector<TIndex> indexes_;
  // -1 means no index is selected. at() then throws, so key access before SelectIndex cannot read
  // a wrong index.
  int selected_ = -1;
  // Stack of earlier selections, pushed by SelectIndex and popped by RestoreIndex.
  std::vector<int> previous_;
};

// The records 1..n that pass: by the bitmap, and by evaluating each one.
std::string Passing(const TRecordsBitmap& bitmap, TMemoryTable& table) {
  // Both helpers skip deleted records and list passing numbers as "n " in ascending order. The two
  // strings are therefore equal exactly when the same live records pass, and bits left on deleted
  // records do not count.
  std::string out;
  for (int32_t n = 1; n <= table.RecordCount(); ++n) {
    if (!table.IsDeleted(n) && bitmap.Test(n)) out += std::to_string(n) + " ";
  }
  return out;
}
std::string PassingByEvaluation(TPreparedFilter& filter, TMemoryTable& table) {
  std::string out;
  for (int32_t n = 1; n <= table.RecordCount(); ++n) {
    const TTestRecord& r = table.Record(n);
    if (!table.IsDeleted(n) && filter.Passes(r.Data(), r.Size())) out += std::to_string(n) + " ";
  }
  return out;
}

class FilterOptimiserTest : public ::testing::Test {
 protected:
  // 100 records. ZID = i % 10 gives ten records for each value 0..9, X = i is unique, and NAME is
  // Jones for the 33 multiples of 3 and Smith otherwise. Only ZID is indexed, and that index is
  // built after the records.
  FilterOptimiserTest() : table_(TestFields(), 0) {
    for (int i = 1; i <= 100; ++i) {
      TTestRecord& r = table_.Add();
      r.Int("ZID", i % 10).Int("X", i).Str("NAME", i % 3 ? "Smith" : "Jones");
    }
    table_.AddIndex({"ZID"});
  }

  // Level, and the passing records by bitmap; checks them against evaluation.
  uint8_t Run(const std::string& text, const TOptimisationOptions& options = {}) {
    // Analysis works on the mutable tree, so it runs before the bitmap is built from the same
    // filter.
    TPreparedFilter filter(text, table_.Table(), {});
    const uint8_t level = AnalyseFilterOptimisation(table_, filter.MutableTree(), options);
    // Counters are zeroed after analysis, so they measure only the bitmap computation.
    table_.ResetCounters();
    std::unique_ptr<TRecordsBitmap> bitmap = table_.Live();
    bool aborted = false;
    BuildFilterBitmap(filter, table_, options, *bitmap, filter.Tree(), aborted);
    EXPECT_FALSE(aborted);
    EXPECT_EQ(Passing(*bitmap, table_), PassingByEvaluation(filter, table_)) << text;
    return level;
  }

  TMemoryTable table_;
};

TEST_F(FilterOptimiserTest, AnIndexedEqualityIsOneRangeScan) {
  // One scan of the ZID index answers it (records 1, 11, ..., 91), and no record is read.
  EXPECT_EQ(Run("ZID=1"), OptFull);
  EXPECT_EQ(table_.Scans, 1);
  EXPECT_EQ(table_.Reads, 0);
  EXPECT_EQ(Run("X=1"), OptNone);  // no index on X: every record is read
  EXPECT_EQ(table_.Scans, 0);
  EXPECT_EQ(table_.Reads, 100);
}

TEST_F(FilterOptimiserTest, NotEqualIsTheComplementOfEquality) {
  EXPECT_EQ(Run("ZID<>1"), OptFull);
  EXPECT_EQ(table_.Scans, 1);
  EXPECT_EQ(table_.Reads, 0);
}

TEST_F(FilterOptimiserTest, AndNarrowsBeforeEvaluatingItsRightSide) {
  // The scan for ZID=1 leaves 10 candidates, and X=21 is evaluated only on them: 10 reads, and
  // record 21 passes.
  EXPECT_EQ(Run("ZID=1 AND X=21"), OptPartial);
  EXPECT_EQ(table_.Scans, 1);
  EXPECT_EQ(table_.Reads, 10);                   // only the records with ZID 1
  EXPECT_EQ(Run("X=21 AND ZID=1"), OptPartial);  // the indexed side goes first
  EXPECT_EQ(table_.Reads, 10);
  // An OR with an unindexed side is not narrowed by the index, so no scan is made and all 100
  // records are read.
  EXPECT_EQ(Run("ZID=1 OR X=2"), OptNone);
  EXPECT_EQ(table_.Scans, 0);
  EXPECT_EQ(table_.Reads, 100);
  // Both sides are indexed, so the OR is answered by scans alone.
  EXPECT_EQ(Run("ZID=1 OR ZID IN (2, 3)"), OptFull);
  EXPECT_EQ(table_.Reads, 0);
}

TEST_F(FilterOptimiserTest, UnselectiveConditionsByEstimate) {
  const TOptimisationOptions estimate{.Estimate = true};
  EXPECT_EQ(Run("ZID>=0", estimate), OptNone);  // 100 of 100 records: above 90 %
  EXPECT_EQ(Run("ZID>0", estimate), OptFull);   // 90 records: not above
  // AlwaysFull keeps the index answer even for a condition above the threshold.
  EXPECT_EQ(Run("ZID>=0", {.Estimate = true, .AlwaysFull = true}), OptFull);
  // Beside a fully answered condition under AND it is answered as well.
  EXPECT_EQ(Run("ZID>=0 AND ZID<5", estimate), OptFull);
  // ZID<5 covers 50 records. With both sides answered by the index, no record is read.
  EXPECT_EQ(table_.Reads, 0);
}

TEST_F(FilterOptimiserTest, FiltersWithoutColumnsReadNothing) {
  EXPECT_EQ(Run("1=1"), OptNone);
  EXPECT_EQ(table_.Reads, 0);
  EXPECT_EQ(table_.Scans, 0);
  EXPECT_EQ(Run("1=2"), OptNone);
  EXPECT_EQ(table_.Reads, 0);
}

TEST_F(FilterOptimiserTest, ComplementScansForLargeRanges) {
  const TOptimisationOptions complement{.ComplementScan = true};
  // BETWEEN 1 AND 8 holds 80 of the 100 records. The test expects one count, then scans of ZID 0
  // and ZID 9 with 10 records each.
  EXPECT_EQ(Run("ZID BETWEEN 1 AND 8", complement), OptFull);
  EXPECT_EQ(table_.Counts, 1);
  EXPECT_EQ(table_.Scans, 2);  // below and above the range
  EXPECT_EQ(Run("ZID>1", complement), OptFull);
  EXPECT_EQ(table_.Scans, 1);  // nothing lies above an open range
  // An equality still takes a single scan when complement scans are allowed.
  EXPECT_EQ(Run("ZID=1", complement), OptFull);
  EXPECT_EQ(table_.Scans, 1);
}

TEST_F(FilterOptimiserTest, AReadFailureAbortsTheComputation) {
  // The AND has an indexed left side, so building its bitmap must scan. A failing scan has to
  // abort rather than yield a bitmap.
  TPreparedFilter filter("ZID=1 AND X>3", table_.Table(), {});
  AnalyseFilterOptimisation(table_, filter.MutableTree(), {});
  // Set after analysis, so only the bitmap computation sees failing reads.
  table_.FailReads = true;
  std::unique_ptr<TRecordsBitmap> bitmap = table_.Live();
  bool aborted = false;
  BuildFilterBitmap(filter, table_, {}, *bitmap, filter.Tree(), aborted);
  EXPECT_TRUE(aborted);
}

TEST(FilterOptimiserPrefixTest, StringPrefixesAndCaseUseTheMatchingIndex) {
  // Eight records: the seven names in order, then record 8 with NAME left NULL.
  TMemoryTable table(TestFields(), 0);
  const char* names[] = {"Smith", "smith", "Smyth", "Sm", "S", "Jones", "Smithsonian"};
  for (const char* name : names) table.Add().Str("NAME", name);
  table.Add();  // NULL name
  table.AddIndex({"NAME"});
  struct TCase {
    const char* Text;
    TFilterOptions Options;
    uint8_t Level;
  };
  const TCase cases[] = {
      {"NAME = 'Sm*'", {}, OptFull},
      {"NAME LIKE 'Sm%'", {}, OptFull},
      {"NAME NOT LIKE 'Sm%'", {}, OptFull},
      {"NAME = 'sm*'", {.CaseInsensitive = true}, OptNone},  // needs a case-insensitive index
      {"NAME > 'Sm'", {}, OptFull},
      {"NAME < 'Sm'", {}, OptFull},  // takes the NULL name as empty text
      {"NAME >= ''", {}, OptFull},
      {"NAME BETWEEN 'S' AND 'Smz'", {}, OptFull},
      {"NAME = 'Smithsonian-Institution'", {}, OptFull},  // longer than the field
      {"NAME < 'Smithsonian-Institution'", {}, OptFull},
      {"NAME IN ('Smith', 'S')", {}, OptFull},
      {"NAME IS NULL", {}, OptFull},
      {"UPPER(NAME) = UPPER('smith')", {}, OptNone},
  };
  // Each case is checked against the same table, which has only the case-sensitive NAME index. The
  // case checks the level and also compares the bitmap with evaluation.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TPreparedFilter filter(c.Text, table.Table(), c.Options);
    EXPECT_EQ(AnalyseFilterOptimisation(table, filter.MutableTree(), {}), c.Level);
    std::unique_ptr<TRecordsBitmap> bitmap = table.Live();
    bool aborted = false;
    BuildFilterBitmap(filter, table, {}, *bitmap, filter.Tree(), aborted);
    EXPECT_EQ(Passing(*bitmap, table), PassingByEvaluation(filter, table));
  }
  // A case-insensitive NAME index now stands beside the case-sensitive one, and SelectIndex picks
  // between them by the flag.
  table.AddIndex({"NAME", true});
  // LOWER(NAME) = 'SM*' holds for no name: the upper-cased keys of the
  // case-insensitive index must not answer it.
  for (const char* text : {"NAME = 'sm*'", "UPPER(NAME) = UPPER('smith')", "LOWER(NAME) = 'SM*'"}) {
    SCOPED_TRACE(text);
    // Only the text starting with N asks for case-insensitive comparison through the option. The
    // UPPER form gets it from binding, and the LOWER form must stay unanswered, hence OptNone only
    // for the L text.
    const bool case_insensitive = text[0] == 'N';
    TPreparedFilter filter(text, table.Table(), {.CaseInsensitive = case_insensitive});
    EXPECT_EQ(AnalyseFilterOptimisation(table, filter.MutableTree(), {}),
              text[0] == 'L' ? OptNone : OptFull);
    std::unique_ptr<TRecordsBitmap> bitmap = table.Live();
    bool aborted = false;
    BuildFilterBitmap(filter, table, {}, *bitmap, filter.Tree(), aborted);
    EXPECT_EQ(Passing(*bitmap, table), PassingByEvaluation(filter, table));
  }
}

// Random filters over random tables: the bitmap equals record-by-record
// evaluation. A failure names the seed and the filter text.
void FillRandomTable(TMemoryTable& table, std::mt19937& random, int records) {
  // pick(n) draws uniformly from 0..n-1 with the shared generator, so the table depends only on
  // the seed.
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  static const char* names[] = {"Smith", "smith", "Smyth", "S",        "Jones",
                                "Sm",    "Zed",   "SMITH", "\xC4rger", "arger"};
  for (int i = 0; i < records; ++i) {
    TTestRecord& r = table.Add();
    // Each field is set with probability 5/6 and otherwise left NULL. X runs -1..8, so ABS(X)
    // differs from X. D spans ten consecutive days, and F takes steps of 0.5 from 0 to 4.5.
    if (pick(6)) r.Int("ZID", pick(10));
    if (pick(6)) r.Int("X", pick(10) - 1);
    if (pick(6)) r.Str("NAME", names[pick(10)]);
    if (pick(6)) r.Date("D", "2003-01-" + std::to_string(10 + pick(10)));
    if (pick(6)) r.Double("F", pick(5) + 0.5 * pick(2));
  }
  // Deletions are drawn with replacement: 15 picks for 150 records, so at most 15 records are
  // deleted, fewer when a number repeats.
  for (int i = 0; i < records / 10; ++i) table.Delete(1 + pick(records));
}

void RunDifferential(uint16_t language_id, uint32_t first_seed, int tables, int filters) {
  // Runs seeds first_seed to first_seed + tables - 1. The same seed drives both the table and the
  // filter generator, so the failure message is enough to replay a case.
  for (uint32_t seed = first_seed; seed < first_seed + tables; ++seed) {
    std::mt19937 random(seed);
    TMemoryTable table(TestFields(), language_id);
    FillRandomTable(table, random, 150);
    // Indexes are built after filling, so they hold keys for every live record. NAME has a
    // case-sensitive and a case-insensitive index, and D is descending.
    table.AddIndex({"ZID"});
    table.AddIndex({"NAME"});
    table.AddIndex({"NAME", true});
    table.AddIndex({"D", false, true});
    table.AddIndex({"F"});
    TFilterGenerator generator(seed);
    for (int i = 0; i < filters; ++i) {
      const std::string text = generator.Filter();
      // Options vary with i so that combinations recur. i=0 is case-insensitive, without partial
      // compare, and estimated. i=1 is AlwaysFull with ComplementScan. i=4 is estimated with
      // ComplementScan.
      const TFilterOptions filter_options{.CaseInsensitive = (i % 3) == 0,
                                          .NoPartialCompare = (i % 5) == 0};
      const TOptimisationOptions options{
          .Estimate = (i % 2) == 0, .AlwaysFull = (i % 4) == 1, .ComplementScan = (i % 3) == 1};
      TPreparedFilter filter(text, table.Table(), filter_options);
      AnalyseFilterOptimisation(table, filter.MutableTree(), options);
      std::unique_ptr<TRecordsBitmap> bitmap = table.Live();
      bool aborted = false;
      BuildFilterBitmap(filter, table, options, *bitmap, filter.Tree(), aborted);
      // ASSERT returns from this helper at the first failure, ending the run.
      ASSERT_FALSE(aborted);
      ASSERT_EQ(Passing(*bitmap, table), PassingByEvaluation(filter, table))
          << "seed " << seed << " language " << language_id << " filter " << i << ": " << text;
    }
  }
}

TEST(FilterOptimiserDifferentialTest, BitmapsEqualRecordByRecordEvaluation) {
  // Four tables of 150 records, with 200 filters each.
  RunDifferential(kAnsiLanguageId, 1, 4, 200);
}

TEST(FilterOptimiserDifferentialTest, StringBoundsInAnotherLanguage) {
  constexpr uint16_t kGerman = 0x0407;
  // Skipped, rather than failed, where no such collation is available.
  if (!IsLanguageAvailable(kGerman, kDefaultSortId)) GTEST_SKIP() << "no German collation";
  RunDifferential(kGerman, 100, 3, 200);
}

}  // namespace
}  // namespace strata
