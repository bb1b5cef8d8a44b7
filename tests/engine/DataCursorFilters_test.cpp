// Filters on cursors through callback conditions: what a filtered cursor
// shows in every order, the filter list and its limits, the bitmaps
// following this cursor's own changes, and changes of another process.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/DataCursor.h"
#include "engine/base/EngineError.h"
#include "engine/files/RecordImage.h"
#include "support/CursorTestBase.h"
#include "support/EngineErrorCode.h"
#include "support/ForkedChild.h"
#include "support/TableFixture.h"

namespace strata {
namespace {

using strata_test::AppendRecord;
using strata_test::CodeOf;
using strata_test::TForkedChild;
using strata_test::TTableHandle;

using strata_test::kWellFid;
using strata_test::kWellId;
using strata_test::kWellName;
using strata_test::kWellZid;

// One row of the WELL test table; Append and AppendThrough also copy Id into FID, so FID always
// equals Id.
struct TRow {
  int32_t Id;
  const char* Name;
  int32_t Zid;
};

// Ids 10..60; ZID 1 for ids 20, 40 and 60.
const std::vector<TRow> kRows = {{30, "Delta", 2}, {10, "alpha", 3}, {60, "foxtrot", 1},
                                 {20, "Bravo", 1}, {50, "echo", 2},  {40, "charlie", 1}};

// Reads an integer field by its 1-based field number, so kWellId selects Fields()[kWellId - 1].
// The image is built over a RecordSize copy, so the caller's const buffer is never handed to
// TRecordImage.
int32_t FieldOf(const TDataCursor& cursor, const uint8_t* record, int field) {
  std::vector<uint8_t> copy(record, record + cursor.RecordSize());
  return TRecordImage(copy.data(), cursor.RecordSize())
      .GetInteger(cursor.Fields()[static_cast<size_t>(field - 1)]);
}

// A callback accepting the records whose ZID is wanted, counting its calls.
struct TZidTest {
  // The ZID the callback accepts; setting it to 7 makes every record fail once the filter is
  // recomputed.
  int32_t Wanted = 1;
  // Counts every call, so the tests can tell when the cursor asks the filter again and when it
  // reuses a stored result.
  int Calls = 0;
  // Ids of every record the callback was offered, which shows whether earlier filters had already
  // rejected a record.
  std::set<int32_t> AskedIds;
};

// Matches the cursor's callback filter signature: user carries the TZidTest given to AddFilter,
// and the last argument is ignored.
bool ZidIs(void* user, TDataCursor& cursor, const uint8_t* record, int32_t) {
  auto& test = *static_cast<TZidTest*>(user);
  ++test.Calls;
  test.AskedIds.insert(FieldOf(cursor, record, kWellId));
  return FieldOf(cursor, record, kWellZid) == test.Wanted;
}

class DataCursorFiltersTest : public strata_test::TCursorTestBase {
 protected:
  DataCursorFiltersTest() : TCursorTestBase("strata_cursor_filters_") {}

  // Writes straight into the table, not through a cursor, so a cursor's filter is not asked about
  // these rows here.
  static void Append(TDataTable& table, const TRow& row) {
    AppendRecord(table, [&](TRecordImage& image, const std::vector<TFieldDescriptor>& f) {
      image.SetInteger(f[kWellId - 1], row.Id);
      image.SetString(f[kWellName - 1], row.Name);
      image.SetInteger(f[kWellZid - 1], row.Zid);
      image.SetInteger(f[kWellFid - 1], row.Id);
    });
  }

  // An empty primary list creates a table without a primary index, so the cursor runs in natural
  // (append) order. The rows go in kRows order, so the visible ZID 1 rows come out as 60, 20, 40
  // in natural order.
  TDataCursor& OpenFilled(const std::vector<std::string>& primary = {"ID"},
                          const std::string& name = "WELL") {
    CreateWell(name, primary);
    TDataCursor& cursor = Open(name);
    for (const TRow& row : kRows) Append(cursor.GetTable(), row);
    return cursor;
  }

  // Ids in cursor order, forward and (reversed back) backward; both must agree.
  static std::vector<int32_t> Ids(TDataCursor& cursor) {
    std::vector<int32_t> forward;
    std::vector<int32_t> backward;
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()));
    cursor.SetToBegin();
    while (cursor.GetNextRecord(buffer.data()) == 0) {
      forward.push_back(FieldOf(cursor, buffer.data(), kWellId));
    }
    cursor.SetToEnd();
    while (cursor.GetPriorRecord(buffer.data()) == 0) {
      backward.insert(backward.begin(), FieldOf(cursor, buffer.data(), kWellId));
    }
    EXPECT_EQ(forward, backward);
    return forward;
  }

  // Appends a record through the cursor (repositioning on it).
  static void AppendThrough(TDataCursor& cursor, const TRow& row) {
    std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
    cursor.InitRecord(record.data());
    TRecordImage image(record.data(), cursor.RecordSize());
    image.SetInteger(cursor.Fields()[kWellId - 1], row.Id);
    image.SetString(cursor.Fields()[kWellName - 1], row.Name);
    image.SetInteger(cursor.Fields()[kWellZid - 1], row.Zid);
    image.SetInteger(cursor.Fields()[kWellFid - 1], row.Id);
    cursor.AppendRecord(record.data(), true);
  }

  // Gives -1 when GetCurRecord fails, for example when the cursor stands on no record.
  static int32_t CurrentId(TDataCursor& cursor) {
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()));
    if (cursor.GetCurRecord(buffer.data()) != 0) return -1;
    return FieldOf(cursor, buffer.data(), kWellId);
  }
};

// The same six rows appear under each order; only rows 20, 40 and 60 pass, and each case expects
// them in the order that case's index shows.
TEST_F(DataCursorFiltersTest, ActiveFilterShowsOnlyAcceptedRecordsInEveryOrder) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Primary;
    const char* Index;
    std::vector<int32_t> Expected;
  };
  const TCase cases[] = {
      {"primary index", {"ID"}, "", {20, 40, 60}},
      {"secondary index", {"ID"}, "ByName", {20, 40, 60}},
      {"descending index", {"ID"}, "ByNameDesc", {60, 40, 20}},
      {"natural order", {}, "", {60, 20, 40}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets its own table, T0 to T3, from the case's position in the array, so no case
    // sees another case's rows.
    TDataCursor& cursor = OpenFilled(c.Primary, std::string("T") + std::to_string(&c - cases));
    // An empty index name keeps the primary index, or natural order when the table has no primary
    // key.
    if (*c.Index != '\0') cursor.SetIndexName(c.Index);
    TZidTest test;
    TFilter* filter = cursor.AddFilter(ZidIs, &test, false);
    EXPECT_EQ(6, cursor.GetRecordCount()) << "an added filter is not active yet";
    EXPECT_EQ(0, test.Calls);
    cursor.ActivateFilter(filter);
    EXPECT_EQ(6, test.Calls) << "every live record asked once";
    EXPECT_EQ(3, cursor.GetRecordCount());
    EXPECT_EQ(c.Expected, Ids(cursor));
    EXPECT_EQ(6, test.Calls) << "moves and counts ask nothing";

    // Every record number visits a visible record; bookmarks stay visible.
    cursor.SetToRecNo(1);
    EXPECT_EQ(c.Expected.front(), CurrentId(cursor));

    test.Wanted = 7;  // nothing passes once recomputed
    // Deactivating and activating again makes the cursor ask the callback anew, which picks up the
    // changed Wanted value.
    cursor.DeactivateFilter(filter);
    EXPECT_EQ(6, cursor.GetRecordCount());
    cursor.ActivateFilter(filter);
    EXPECT_EQ(0, cursor.GetRecordCount());
    EXPECT_TRUE(cursor.GetBOF() && cursor.GetEOF());
    EXPECT_TRUE(Ids(cursor).empty());

    // A null handle drops every filter of the cursor.
    cursor.DropFilter(nullptr);
    EXPECT_EQ(0, cursor.GetFilterCount());
    EXPECT_EQ(6, cursor.GetRecordCount());
  }
}

// Only ID is set in the zeroed key buffer, and the search uses one field of the primary index.
TEST_F(DataCursorFiltersTest, KeySearchFindsOnlyVisibleRecords) {
  TDataCursor& cursor = OpenFilled();
  TZidTest test;
  cursor.ActivateFilter(cursor.AddFilter(ZidIs, &test, false));
  std::vector<uint8_t> key(static_cast<size_t>(cursor.RecordSize()), 0);
  TRecordImage image(key.data(), cursor.RecordSize());
  const auto& f = cursor.Fields();
  image.SetInteger(f[kWellId - 1], 30);  // exists, but hidden
  // Id 30 exists but has ZID 2, so an exact search fails. The nearest search skips it and lands on
  // 40, the next visible id.
  EXPECT_FALSE(cursor.Find(false, key.data(), nullptr, 0, false, 1));
  cursor.Find(false, key.data(), nullptr, 0, true, 1);
  EXPECT_EQ(40, CurrentId(cursor)) << "the nearest visible record";
  image.SetInteger(f[kWellId - 1], 40);
  EXPECT_TRUE(cursor.Find(false, key.data(), nullptr, 0, false, 1));
  EXPECT_EQ(40, CurrentId(cursor));
}

TEST_F(DataCursorFiltersTest, ListLimitsHandlesAndCallbacks) {
  TDataCursor& cursor = OpenFilled();
  TZidTest test;
  std::vector<TFilter*> filters;
  for (int i = 0; i < TDataCursor::kMaxFilters; ++i) {
    filters.push_back(cursor.AddFilter(ZidIs, &test, false));
  }
  EXPECT_EQ(STRATA_INTERNALLIMIT, CodeOf([&] { cursor.AddFilter(ZidIs, &test, false); }));
  // The message check runs only if the call raises EStrataEngineError.
  try {
    cursor.AddFilter(ZidIs, &test, false);
  } catch (const EStrataEngineError& e) {
    EXPECT_NE(std::string(e.what()).find("Too many filters defined for the table 'WELL'"),
              std::string::npos);
  }
  EXPECT_EQ(TDataCursor::kMaxFilters, cursor.GetFilterCount());
  cursor.DropFilter(filters.back());
  EXPECT_EQ(STRATA_NOSUCHFILTER, CodeOf([&] { cursor.DropFilter(filters.back()); }))
      << "a dropped handle";

  // Another cursor's filter is no handle of this one.
  TDataCursor& other = Open();
  TFilter* foreign = other.AddFilter(ZidIs, &test, false);
  EXPECT_EQ(STRATA_NOSUCHFILTER, CodeOf([&] { cursor.ActivateFilter(foreign); }));
  EXPECT_EQ(STRATA_NOSUCHFILTER, CodeOf([&] { cursor.DeactivateFilter(foreign); }));
  EXPECT_EQ(STRATA_NOSUCHFILTER, CodeOf([&] { cursor.DropFilter(foreign); }));
  // None of the failed calls on the foreign handle changed this cursor's list.
  EXPECT_EQ(TDataCursor::kMaxFilters - 1, cursor.GetFilterCount());

  EXPECT_EQ(STRATA_INVALIDFILTER, CodeOf([&] { other.AddFilter(nullptr, nullptr, false); }))
      << "a callback filter without a function";

  // Closing drops every filter.
  cursor.CloseCursor();
  cursor.OpenCursor();
  EXPECT_EQ(0, cursor.GetFilterCount());
}

// Rows 20, 40 and 60 pass the early filter, so only they reach the late one.
TEST_F(DataCursorFiltersTest, NarrowAfterCallbacksSeeOnlyWhatEarlierFiltersAccepted) {
  TDataCursor& cursor = OpenFilled();
  // Added first, yet listed after the filter without the flag.
  TZidTest late{.Wanted = 1};
  TZidTest early{.Wanted = 1};
  cursor.AddFilter(ZidIs, &late, true);
  cursor.AddFilter(ZidIs, &early, false);
  // A null handle activates every filter.
  cursor.ActivateFilter(nullptr);
  EXPECT_EQ(6, early.Calls);
  EXPECT_EQ((std::set<int32_t>{20, 40, 60}), late.AskedIds);
  EXPECT_EQ(3, cursor.GetRecordCount());

  // The same holds for a record appended through the cursor.
  late.AskedIds.clear();
  // Row 70 has ZID 2, so the early filter rejects it and the late one is never asked.
  AppendThrough(cursor, {70, "golf", 2});
  EXPECT_TRUE(late.AskedIds.empty());
}

TEST_F(DataCursorFiltersTest, OwnChangesUpdateOneRecordAtOnce) {
  for (const bool natural : {false, true}) {
    SCOPED_TRACE(natural ? "natural order" : "index order");
    // Separate table names, N and I, give each pass a fresh table.
    TDataCursor& cursor = OpenFilled(
        natural ? std::vector<std::string>{} : std::vector<std::string>{"ID"}, natural ? "N" : "I");
    TZidTest test;
    cursor.ActivateFilter(cursor.AddFilter(ZidIs, &test, false));
    // Activation asked all six records; the count is cleared so only the asks caused by later
    // changes remain.
    test.Calls = 0;

    // ZID 2 keeps id 15 hidden, so the count stays at 3 and the cursor does not stay on the new
    // record.
    AppendThrough(cursor, {15, "hidden", 2});
    EXPECT_EQ(1, test.Calls) << "only the new record is asked";
    EXPECT_EQ(3, cursor.GetRecordCount());
    EXPECT_NE(15, CurrentId(cursor));

    AppendThrough(cursor, {25, "shown", 1});
    EXPECT_EQ(2, test.Calls);
    EXPECT_EQ(4, cursor.GetRecordCount());
    EXPECT_EQ(25, CurrentId(cursor)) << "the cursor stands on the visible new record";

    std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
    ASSERT_EQ(0, cursor.GetCurRecord(record.data()));
    // Deletes 25, the record the cursor stands on, which leaves the original visible set.
    cursor.DeleteRecord(record.data(), true);
    EXPECT_EQ(3, cursor.GetRecordCount());
    EXPECT_EQ(2, test.Calls) << "a delete asks nothing";
    EXPECT_EQ(natural ? (std::vector<int32_t>{60, 20, 40}) : (std::vector<int32_t>{20, 40, 60}),
              Ids(cursor));
  }
}

// One filter is active and one is not; the clone keeps both and shows the same records as the
// original.
TEST_F(DataCursorFiltersTest, CloneCarriesTheFiltersAsActiveAsTheOriginal) {
  TDataCursor& cursor = OpenFilled();
  TZidTest ones{.Wanted = 1};
  TZidTest twos{.Wanted = 2};
  cursor.ActivateFilter(cursor.AddFilter(ZidIs, &ones, false));
  cursor.AddFilter(ZidIs, &twos, false);  // stays inactive
  std::unique_ptr<TDataCursor> clone = cursor.CloneCursor();
  EXPECT_EQ(2, clone->GetFilterCount());
  EXPECT_EQ((std::vector<int32_t>{20, 40, 60}), Ids(*clone));
  clone->DropFilter(nullptr);
  EXPECT_EQ(6, clone->GetRecordCount());
  EXPECT_EQ(3, cursor.GetRecordCount()) << "the original keeps its filters";
}

TEST_F(DataCursorFiltersTest, AnotherProcessesAppendBecomesVisible) {
  // Strict change detection makes the parent notice the child's writes to the table files.
  session_.SetStrictChangeDetection(true);
  TDataCursor& cursor = OpenFilled();
  TZidTest test;
  cursor.ActivateFilter(cursor.AddFilter(ZidIs, &test, false));
  ASSERT_EQ(3, cursor.GetRecordCount());
  // The child writes through its own table handle in another process. Any exception makes it
  // return 3, so the Wait check fails.
  TForkedChild child([folder = folder_](TForkedChild::TChannel&) -> int {
    try {
      TTableHandle handle(folder, "WELL");
      DataCursorFiltersTest::Append(handle.Table(), {35, "india", 1});
      DataCursorFiltersTest::Append(handle.Table(), {36, "juliet", 3});
    } catch (...) {
      return 3;
    }
    return 0;
  });
  ASSERT_EQ(0, child.Wait());
  // Id 35 (ZID 1) becomes visible in id order; id 36 (ZID 3) stays hidden.
  EXPECT_EQ((std::vector<int32_t>{20, 35, 40, 60}), Ids(cursor));
  EXPECT_EQ(4, cursor.GetRecordCount());
}

TEST_F(DataCursorFiltersTest, CallbackErrorReachesTheCallerAndReleasesTheReadLock) {
  TDataCursor& cursor = OpenFilled();
  // Raises on every record, so activation can never complete.
  auto failing = [](void*, TDataCursor&, const uint8_t*, int32_t) -> bool {
    RaiseEngineError(STRATA_INVALIDFILTER, {.TableName = "WELL", .DetailText = "callback failed"});
  };
  TFilter* filter = cursor.AddFilter(failing, nullptr, false);
  // The engine error from the callback reaches the caller of ActivateFilter.
  EXPECT_EQ(STRATA_INVALIDFILTER, CodeOf([&] { cursor.ActivateFilter(filter); }));
  EXPECT_FALSE(cursor.GetTable().IsReadLocked());
  EXPECT_EQ(6, cursor.GetRecordCount()) << "the failed filter did not become active";
  EXPECT_EQ(6, static_cast<int>(Ids(cursor).size()));
  cursor.DropFilter(filter);
  EXPECT_EQ(6, cursor.GetRecordCount());
}

}  // namespace
}  // namespace strata
