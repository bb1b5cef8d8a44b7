/*
 * Tests TCursorBitmaps against a scripted TBitmapSource. Rebuild asks the source to mark an
 * optional key range and the deleted slots, and builds a live bitmap of the slots not deleted. A
 * walk that reports a change underneath is run again, and after kMaxRebuildPasses such walks
 * Rebuild fails with a lock timeout. Combine intersects live records with the range and any filter
 * bitmaps to give the visible set and its count. RecordWritten and RecordDeleted apply the
 * cursor's own writes without a walk. With navigation off, every bitmap stays empty.
 */
#include "engine/CursorBitmaps.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "support/RecordsBitmapContents.h"

namespace strata {
namespace {

// A table of `slots` record slots, some deleted, with an optional key range
// given as the set of records inside it.
class TFakeSource : public TBitmapSource {
 public:
  // The records are numbered 1 to slots; deleted, in_range and the filters use the same numbers.
  int32_t slots = 0;
  std::set<int32_t> deleted;
  bool range_active = false;
  std::set<int32_t> in_range;
  bool mark_outside = false;  // mark the complement, as for wide ranges
  // The number of walks, counting both kinds, that will still return true to report a change.
  int changes_to_report = 0;  // walks that report a change under them
  int range_walks = 0;
  int deleted_walks = 0;
  // When set, each range walk first calls Rebuild and Combine on these bitmaps, to check that they
  // do not run again inside themselves.
  TCursorBitmaps* reenter = nullptr;  // calls back into the bitmaps while walking

  int32_t RecordSlotCount() override { return slots; }
  // With nothing deleted this equals RecordSlotCount, and the test at 744 expects no deleted walk
  // in that case.
  int32_t ActiveRecordCount() override { return slots - static_cast<int32_t>(deleted.size()); }
  bool RangeActive() override { return range_active; }
  // The walk marks either the in-range slots or their complement and reports which one through
  // marking. Both must give the same visible set, as case 3 at 757 checks.
  bool MarkRange(TRecordsBitmap& range, TRangeMarking& marking) override {
    ++range_walks;
    if (reenter != nullptr) {
      reenter->Rebuild(*this);
      reenter->Combine(true);
    }
    marking = mark_outside ? TRangeMarking::Outside : TRangeMarking::Inside;
    for (int32_t n = 1; n <= slots; ++n) {
      if ((in_range.count(n) != 0) != mark_outside) range.Set(n);
    }
    return ReportChange();
  }
  bool MarkDeletedRecords(TRecordsBitmap& marked) override {
    ++deleted_walks;
    for (int32_t n : deleted) marked.Set(n);
    return ReportChange();
  }
  TEngineErrorNames ErrorNames() override {
    return {.DatabaseName = "/p/DB/", .TableName = "WELL"};
  }

 private:
  // Returns true for the next changes_to_report calls, then false from then on.
  bool ReportChange() {
    if (changes_to_report == 0) return false;
    --changes_to_report;
    return true;
  }
};

using strata_test::SetRecords;

TEST(CursorBitmaps, TableWithoutDeletedRecordsNeedsNoIndexWalk) {
  TFakeSource table;
  table.slots = 40;
  TCursorBitmaps bitmaps;
  bitmaps.SetNavigation(true);
  bitmaps.Rebuild(table);
  bitmaps.Combine(false);
  // No deleted records means no deleted walk, and every slot is live and visible.
  EXPECT_EQ(table.deleted_walks, 0);
  EXPECT_EQ(bitmaps.Live().Count(), 40);
  EXPECT_EQ(bitmaps.GetVisibleCount(), 40);
  EXPECT_EQ(bitmaps.Visible().GetSize(), 40);
}

TEST(CursorBitmaps, VisibleIsRangeAndLiveAndEveryFilter) {
  struct Case {
    const char* what;
    bool range_active;
    bool mark_outside;
    bool with_filter;
    std::vector<int32_t> visible;
  };
  // Slots 1..10; 3 and 8 deleted; range holds 2..6; the filter passes odd records.
  const Case cases[] = {
      {"live only", false, false, false, {1, 2, 4, 5, 6, 7, 9, 10}},
      {"range", true, false, false, {2, 4, 5, 6}},
      {"range marked from outside", true, true, false, {2, 4, 5, 6}},
      {"range and filter", true, false, true, {5}},
      {"filter only", false, false, true, {1, 5, 7, 9}},
  };
  for (const Case& c : cases) {
    TFakeSource table;
    table.slots = 10;
    table.deleted = {3, 8};
    table.range_active = c.range_active;
    table.in_range = {2, 3, 4, 5, 6};
    table.mark_outside = c.mark_outside;
    TRecordsBitmap odd;
    odd.SetSize(10);
    // The filter passes 1, 3, 5, 7 and 9. For "range and filter": the range 2..6 minus deleted 3
    // gives 2, 4, 5, 6, and only 5 is odd.
    for (int32_t n = 1; n <= 10; n += 2) odd.Set(n);
    const TRecordsBitmap* filters[] = {&odd};

    TCursorBitmaps bitmaps;
    bitmaps.SetNavigation(true);
    bitmaps.Rebuild(table);
    // A span of length 0 passes no filter at all.
    bitmaps.Combine(c.range_active, c.with_filter ? std::span(filters) : std::span(filters, 0));
    EXPECT_EQ(SetRecords(bitmaps.Visible()), c.visible) << c.what;
    EXPECT_EQ(bitmaps.GetVisibleCount(), static_cast<int32_t>(c.visible.size())) << c.what;
    // Each case has deleted records, so exactly one deleted walk runs.
    EXPECT_EQ(table.deleted_walks, 1) << c.what;
  }
}

TEST(CursorBitmaps, AChangeUnderTheWalkStartsAgain) {
  TFakeSource table;
  table.slots = 5;
  table.deleted = {2};
  // The first walk reports a change, so Rebuild walks again. That makes two deleted walks, and the
  // second result is kept.
  table.changes_to_report = 1;
  TCursorBitmaps bitmaps;
  bitmaps.SetNavigation(true);
  bitmaps.Rebuild(table);
  EXPECT_EQ(table.deleted_walks, 2);
  EXPECT_EQ(SetRecords(bitmaps.Live()), (std::vector<int32_t>{1, 3, 4, 5}));
}

TEST(CursorBitmaps, ATableThatNeverHoldsStillIsALockFailureNotAHang) {
  TFakeSource table;
  table.slots = 5;
  table.deleted = {2};
  // The change reports never run out, so Rebuild stops after kMaxRebuildPasses deleted walks. It
  // raises STRATA_LOCKTIMEOUT carrying the source's table name.
  table.changes_to_report = 1 << 30;
  TCursorBitmaps bitmaps;
  bitmaps.SetNavigation(true);
  try {
    bitmaps.Rebuild(table);
    ADD_FAILURE() << "no error";
  } catch (const EStrataEngineError& e) {
    EXPECT_EQ(e.ErrorCode, STRATA_LOCKTIMEOUT);
    EXPECT_EQ(e.TableName, "WELL");
  }
  EXPECT_EQ(table.deleted_walks, TCursorBitmaps::kMaxRebuildPasses);
  // The guard is released after the error: the next rebuild runs.
  table.changes_to_report = 0;
  bitmaps.Rebuild(table);
  EXPECT_EQ(bitmaps.Live().Count(), 4);
}

TEST(CursorBitmaps, ComputationsDoNotReenterThemselves) {
  TFakeSource table;
  table.slots = 6;
  table.range_active = true;
  table.in_range = {1, 2};
  TCursorBitmaps bitmaps;
  table.reenter = &bitmaps;
  bitmaps.SetNavigation(true);
  // The Rebuild and Combine called during the range walk do nothing. Only one range walk happens,
  // and the outer Combine sees both in-range records.
  bitmaps.Rebuild(table);
  EXPECT_EQ(table.range_walks, 1);
  bitmaps.Combine(true);
  EXPECT_EQ(bitmaps.GetVisibleCount(), 2);
}

TEST(CursorBitmaps, WithoutNavigationEverythingIsEmptyAndUntouched) {
  TFakeSource table;
  table.slots = 8;
  TCursorBitmaps bitmaps;
  bitmaps.SetNavigation(true);
  bitmaps.Rebuild(table);
  bitmaps.Combine(false);
  ASSERT_EQ(bitmaps.GetVisibleCount(), 8);

  bitmaps.SetNavigation(false);
  EXPECT_EQ(bitmaps.GetVisibleCount(), 0);
  EXPECT_EQ(bitmaps.Visible().GetSize(), 0);
  EXPECT_EQ(bitmaps.Live().GetSize(), 0);
  bitmaps.Rebuild(table);
  bitmaps.Combine(false);
  // RecordWritten with navigation off must not grow the live bitmap or the count.
  bitmaps.RecordWritten(3, 8, false, false);
  EXPECT_EQ(bitmaps.Live().GetSize(), 0);
  EXPECT_EQ(bitmaps.GetVisibleCount(), 0);
}

TEST(CursorBitmaps, EmptyTableHasNoVisibleRecords) {
  TFakeSource table;
  TCursorBitmaps bitmaps;
  bitmaps.SetNavigation(true);
  bitmaps.Rebuild(table);
  bitmaps.Combine(false);
  EXPECT_EQ(bitmaps.GetVisibleCount(), 0);
  int32_t position = 0;
  // FindNext from position 1 finds no set record in the empty visible bitmap.
  EXPECT_FALSE(bitmaps.Visible().FindNext(position, 1));
}

TEST(CursorBitmaps, OwnAppendAndDeleteFollowOneRecord) {
  TFakeSource table;
  table.slots = 10;
  table.deleted = {4};
  table.range_active = true;
  table.in_range = {1, 2, 3, 4, 5};
  TCursorBitmaps bitmaps;
  bitmaps.SetNavigation(true);
  bitmaps.Rebuild(table);
  bitmaps.Combine(true);
  // The range 1..5 minus deleted 4.
  ASSERT_EQ(SetRecords(bitmaps.Visible()), (std::vector<int32_t>{1, 2, 3, 5}));

  // Appended record 11 inside the range, then record 12 outside it.
  bitmaps.RecordWritten(11, 11, true, true);
  bitmaps.Combine(true);
  bitmaps.RecordWritten(12, 12, true, false);
  bitmaps.Combine(true);
  EXPECT_EQ(SetRecords(bitmaps.Visible()), (std::vector<int32_t>{1, 2, 3, 5, 11}));
  EXPECT_EQ(bitmaps.GetVisibleCount(), 5);

  // A modification that moves record 2 out of the range.
  bitmaps.RecordWritten(2, 12, true, false);
  bitmaps.Combine(true);
  EXPECT_EQ(bitmaps.GetVisibleCount(), 4);

  // Deleting the current record lowers the count at once, without Combine.
  bitmaps.RecordDeleted(3);
  EXPECT_EQ(bitmaps.GetVisibleCount(), 3);
  EXPECT_FALSE(bitmaps.Visible().Test(3));
  EXPECT_FALSE(bitmaps.Live().Test(3));
  // A record that was not visible leaves the count alone.
  bitmaps.RecordDeleted(12);
  bitmaps.RecordDeleted(3);
  EXPECT_EQ(bitmaps.GetVisibleCount(), 3);
  EXPECT_EQ(bitmaps.GetVisibleCount(), bitmaps.Visible().Count());
}

}  // namespace
}  // namespace strata
