// Tests of partial-key searches on indexes that do not run plainly
// ascending: descending as a whole (multi-field and single string field)
// and ascending with a descending string field, on a table without a
// language and on one with a language. Every search is checked against a
// scan of the same index: Find (exact and nearest) must stand on the first
// matching record in index order (without a match: on the first record after
// the key, or on the last record when every key is before it), and a range from the same partial
// key must hold exactly the matching records, also when it is walked through the range bitmap of a
// filtered cursor.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/DataCursor.h"
#include "engine/DataTable.h"
#include "engine/files/RecordImage.h"
#include "engine/files/TableCreator.h"
#include "support/CursorTestBase.h"
#include "support/TableFixture.h"

namespace strata {
namespace {

using strata_test::AppendRecord;
using strata_test::kWellId;
using strata_test::kWellName;
using strata_test::kWellZid;
using strata_test::WellFields;

struct TZoneRow {
  int32_t Id;
  const char* Name;  // nullptr: null
  int32_t Zid;
};

// Names sharing prefixes, a tail below a blank, nulls, and zones below,
// between and above one another.
const std::vector<TZoneRow> kRows = {
    {1, "ab", 1},  {2, "abc", 1},  {3, "ab!", 1}, {4, "b", 1},   {5, nullptr, 1},
    {6, "abd", 2}, {7, "a", 2},    {8, "ab", 2},  {9, "abc", 3}, {10, "zz", 3},
    {11, "b", 2},  {12, "abx", 1}, {13, "", 3},   {14, "ab", 1}, {15, "c", 3},
};

// A partial key: the zone alone (one field) or with leading name
// characters, or the name alone.
struct TSearch {
  const char* Name;
  const char* Index;
  int32_t Zid;         // used when the index starts with ZID
  const char* Prefix;  // nullptr: no name characters
  int FieldCount;
  int PartialLength;
  int32_t Lands;  // where a search without a match stands (0: on the first match)
};

bool StartsWith(const char* name, const char* prefix) {
  return name != nullptr && std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

bool OnZoneIndex(const TSearch& s) {
  return std::strcmp(s.Index, "NameDesc") != 0;
}

// Whether a row has the searched key values.
bool Matches(const TSearch& s, const TZoneRow& row) {
  if (OnZoneIndex(s)) {
    if (row.Zid != s.Zid) return false;
    if (s.Prefix == nullptr) return true;
    if (s.FieldCount == 2) return row.Name != nullptr && std::strcmp(row.Name, s.Prefix) == 0;
    return StartsWith(row.Name, s.Prefix);
  }
  if (s.PartialLength == 0) return row.Name != nullptr && std::strcmp(row.Name, s.Prefix) == 0;
  return StartsWith(row.Name, s.Prefix);
}

const TSearch kSearches[] = {
    {"zone only, whole descending", "ZoneNameDesc", 1, nullptr, 1, 0},
    {"zone only, middle zone", "ZoneNameDesc", 2, nullptr, 1, 0},
    {"zone only, absent between", "ZoneNameDesc", 0, nullptr, 1, 0, 5},
    {"zone only, absent above", "ZoneNameDesc", 7, nullptr, 1, 0, 10},
    {"zone and two characters", "ZoneNameDesc", 1, "ab", 1, 2},
    {"zone and one character", "ZoneNameDesc", 2, "a", 1, 1},
    {"zone and absent characters", "ZoneNameDesc", 1, "q", 1, 1, 4},
    {"zone and whole name", "ZoneNameDesc", 1, "ab", 2, 0},
    {"name, two characters", "NameDesc", 0, "ab", 0, 2},
    {"name, one character", "NameDesc", 0, "b", 0, 1},
    {"name, whole value", "NameDesc", 0, "ab", 1, 0},
    {"name, absent characters", "NameDesc", 0, "q", 0, 1, 15},
    {"name, above every name", "NameDesc", 0, "zzz", 0, 3, 10},
    {"descending field, zone only", "ZoneNameField", 3, nullptr, 1, 0},
    {"descending field, two characters", "ZoneNameField", 1, "ab", 1, 2},
    {"descending field, whole name", "ZoneNameField", 2, "ab", 2, 0},
};

class DataCursorKeySearchTest : public strata_test::TCursorTestBase,
                                public ::testing::WithParamInterface<uint16_t> {
 protected:
  DataCursorKeySearchTest() : TCursorTestBase("strata_keysearch_") {}

  TDataCursor& OpenZones() {
    TTableOptions options;
    options.LanguageId = GetParam();
    CreateTable(
        folder_, "ZONES", WellFields(), {"ID"},
        {{.Name = "ZoneNameDesc", .Fields = {"ZID", "NAME"}, .Descending = true},
         {.Name = "NameDesc", .Fields = {"NAME"}, .Descending = true},
         {.Name = "ZoneNameField", .Fields = {"ZID", "NAME"}, .DescendingFields = {false, true}}},
        options);
    TDataCursor& cursor = Open("ZONES");
    for (const TZoneRow& row : kRows) {
      rows_[row.Id] = row;
      AppendRecord(cursor.GetTable(),
                   [&](TRecordImage& image, const std::vector<TFieldDescriptor>& f) {
                     image.SetInteger(f[kWellId - 1], row.Id);
                     if (row.Name != nullptr) image.SetString(f[kWellName - 1], row.Name);
                     image.SetInteger(f[kWellZid - 1], row.Zid);
                   });
    }
    return cursor;
  }

  // The record buffer holding the searched key values.
  static std::vector<uint8_t> KeyRecord(const TDataCursor& cursor, const TSearch& s) {
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()), 0);
    TRecordImage image(buffer.data(), cursor.RecordSize());
    image.SetInteger(cursor.Fields()[kWellZid - 1], s.Zid);
    if (s.Prefix != nullptr) image.SetString(cursor.Fields()[kWellName - 1], s.Prefix);
    return buffer;
  }

  // Switches to the searched index and gives the ids of the matching records
  // in the order of a scan of that index, and the key record to search for.
  std::pair<std::vector<int32_t>, std::vector<uint8_t>> Prepare(TDataCursor& cursor,
                                                                const TSearch& s) {
    cursor.SetIndexName(s.Index);
    std::vector<int32_t> matches;
    for (int32_t id : Ids(cursor)) {
      if (Matches(s, rows_.at(id))) matches.push_back(id);
    }
    return {matches, KeyRecord(cursor, s)};
  }

  std::map<int32_t, TZoneRow> rows_;
};

TEST_P(DataCursorKeySearchTest, PartialKeyFindStandsOnTheFirstMatchOfAScan) {
  TDataCursor& cursor = OpenZones();
  for (const TSearch& s : kSearches) {
    SCOPED_TRACE(s.Name);
    const auto [matches, key] = Prepare(cursor, s);
    for (bool nearest : {false, true}) {
      SCOPED_TRACE(nearest ? "nearest" : "exact");
      EXPECT_EQ(!matches.empty(),
                cursor.Find(false, key.data(), nullptr, s.PartialLength, nearest, s.FieldCount));
      EXPECT_EQ(matches.empty() ? s.Lands : matches.front(), CurrentId(cursor));
      EXPECT_FALSE(cursor.GetBOF() || cursor.GetEOF());
    }
  }
}

TEST_P(DataCursorKeySearchTest, PartialKeyRangeHoldsExactlyTheMatchesOfAScan) {
  TDataCursor& cursor = OpenZones();
  for (const TSearch& s : kSearches) {
    SCOPED_TRACE(s.Name);
    const auto [matches, key] = Prepare(cursor, s);
    const TKeyBound bound{.Data = key.data(),
                          .IsImage = false,
                          .FieldCount = s.FieldCount,
                          .PartialLength = s.PartialLength};
    cursor.SetRange(bound, bound);
    EXPECT_EQ(matches, Ids(cursor));
    EXPECT_EQ(static_cast<int32_t>(matches.size()), cursor.GetRecordCount());
    // Under a filter the range is walked through the range bitmap.
    TFilter* all = cursor.AddFilter(
        [](void*, TDataCursor&, const uint8_t*, int32_t) { return true; }, nullptr, false);
    cursor.ActivateFilter(all);
    EXPECT_EQ(matches, Ids(cursor));
    cursor.DropFilter(all);
    cursor.ResetRange();
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, DataCursorKeySearchTest, ::testing::Values(0, 0x0409),
                         [](const ::testing::TestParamInfo<uint16_t>& info) {
                           return info.param == 0 ? std::string("NoLanguage")
                                                  : std::string("WithLanguage");
                         });

}  // namespace
}  // namespace strata
