// TCursorBitmaps: the record bitmaps a cursor navigates through when it walks
// the table in natural order or has active filters (bitmap navigation).
//
// A cursor keeps three bitmaps over the table's record slots: the range bitmap
// (records whose current-index key lies inside the active range), the
// live-record bitmap (records that are not deleted) and the visible-record
// bitmap (range ∩ live ∩ every active filter), with the number of visible
// records. Moves, searches and counts under bitmap navigation only look at
// the visible bitmap; records are read when the bitmaps are rebuilt.
//
// Invariants:
// - without bitmap navigation all three bitmaps are empty (size 0) and the
//   visible count is 0;
// - after Rebuild the three bitmaps are sized to the table's record slots;
// - after Combine the visible count equals the number of set visible bits;
// - Rebuild and Combine never re-enter themselves (a call made while one of
//   them runs returns at once).
//
// What needs the table and the cursor (walking the index between the range
// keys, walking the deleted-record keys, computing filters) is asked of a
// TBitmapSource that the cursor implements.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "engine/RecordsBitmap.h"
#include "engine/base/EngineError.h"

namespace strata {

// How a range was marked: either the records inside it, or (when the range
// covers most of the table and the table has no language) the records outside
// it, which the bitmaps then invert.
enum class TRangeMarking { Inside, Outside };

// What the bitmap computations ask of the cursor and its shared table.
// Each marking call reports whether the table changed while it was reading;
// the rebuild then starts again.
class TBitmapSource {
 public:
  virtual ~TBitmapSource() = default;

  // The table's number of record slots and number of active records.
  virtual int32_t RecordSlotCount() = 0;
  virtual int32_t ActiveRecordCount() = 0;
  // Whether the cursor has an active range.
  virtual bool RangeActive() = 0;
  // Sets the bits of the records selected by the range (the bitmap comes
  // cleared and sized); marking says which side was marked.
  virtual bool MarkRange(TRecordsBitmap& range, TRangeMarking& marking) = 0;
  // Sets the bits of every deleted record (walking the system record index).
  virtual bool MarkDeletedRecords(TRecordsBitmap& deleted) = 0;
  // Recomputes the bitmaps of the active filters from range and live.
  virtual bool RebuildFilterBitmaps(const TRecordsBitmap& /*range*/,
                                    const TRecordsBitmap& /*live*/) {
    return false;
  }
  // Names for the error raised when the table never holds still.
  virtual TEngineErrorNames ErrorNames() { return {}; }
};

class TCursorBitmaps {
 public:
  // Rebuild passes before a table that keeps changing under the walk is
  // reported as a lock time-out rather than walked forever.
  static constexpr int kMaxRebuildPasses = 64;

  TCursorBitmaps();
  ~TCursorBitmaps();
  TCursorBitmaps(const TCursorBitmaps&) = delete;
  TCursorBitmaps& operator=(const TCursorBitmaps&) = delete;

  // Bitmap navigation: natural order, or any active filter. Switching it off
  // empties the three bitmaps.
  bool GetNavigation() const { return navigation_; }
  void SetNavigation(bool on);

  const TRecordsBitmap& Visible() const { return *visible_; }
  const TRecordsBitmap& Range() const { return *range_; }
  const TRecordsBitmap& Live() const { return *live_; }
  int32_t GetVisibleCount() const { return visible_count_; }

  // Recomputes the range and live bitmaps (and, through the source, the
  // filter bitmaps). Raises STRATA_LOCKTIMEOUT when the table changed during
  // kMaxRebuildPasses passes in a row.
  void Rebuild(TBitmapSource& source);

  // Recomputes the visible bitmap and count: (range ∩ live when a range is
  // active, else live) ∩ every given filter bitmap. Skipped without bitmap
  // navigation.
  void Combine(bool range_active, std::span<const TRecordsBitmap* const> active_filters = {});

  // After this cursor appended or modified record `record`: bitmaps resized to
  // slot_count, the range bit follows in_range (when a range is active), the
  // live bit is set. The caller lets the filters re-evaluate the record and
  // then calls Combine.
  void RecordWritten(int32_t record, int32_t slot_count, bool range_active, bool in_range);

  // After this cursor deleted record `record`: cleared in the range, live and
  // visible bitmaps; the visible count drops by one when the record was visible.
  void RecordDeleted(int32_t record);

  // Empties the three bitmaps and the visible count.
  void Empty();

 private:
  std::unique_ptr<TRecordsBitmap> visible_;
  std::unique_ptr<TRecordsBitmap> range_;
  std::unique_ptr<TRecordsBitmap> live_;
  int32_t visible_count_ = 0;
  bool navigation_ = false;
  bool rebuilding_ = false;  // guard: Rebuild is running
  bool combining_ = false;   // guard: Combine is running
};

}  // namespace strata
