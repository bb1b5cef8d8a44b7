// TFilterIndexAccess: what filter optimisation needs from the cursor it
// computes a bitmap for: the table's size, its indexes by first field, key
// ranges counted and scanned into record bitmaps, and records read by number.
//
// Every operation that reads the table reports failure by returning false;
// the computation then stops at once (the abort flag) and leaves the cursor
// to decide what to do with the unfinished bitmap.
#pragma once

#include <cstdint>

#include "engine/RecordsBitmap.h"
#include "engine/expr/FilterKeyRange.h"

namespace strata {

class TFilterIndexAccess {
 public:
  virtual ~TFilterIndexAccess() = default;

  // Records of the table (the size of its bitmaps) and bytes per record.
  virtual int32_t RecordCount() = 0;
  virtual int32_t RecordLength() = 0;

  // Makes current an index whose first field is field_no and, for a string
  // field, whose case-insensitivity equals case_insensitive; false (nothing
  // changed) when no index qualifies. RestoreIndex returns to the index that
  // was current before.
  virtual bool SelectIndex(uint16_t field_no, bool case_insensitive) = 0;
  virtual void RestoreIndex() = 0;
  // Of the selected index: its first-field keys and its key length.
  virtual const TFirstFieldKeys& SelectedKeys() = 0;
  virtual int32_t SelectedKeyLength() = 0;

  // Keys of the selected index inside the range.
  virtual bool CountRange(const TKeyRange& range, int32_t& count) = 0;
  // Clears the bitmap, then sets the bit of every record whose key of the
  // selected index lies inside the range.
  virtual bool ScanRange(const TKeyRange& range, TRecordsBitmap& bitmap) = 0;

  // Record n (1..RecordCount): its image, or deleted set for a deleted slot.
  virtual bool ReadRecord(int32_t n, const uint8_t*& data, int& size, bool& deleted) = 0;

  // Whether a large range may be answered by scanning the two ranges beside
  // it and complementing (tables of language 0, when the cursor allows).
  virtual bool AllowsComplementScan() = 0;
};

// Selects an index for the scope and restores the previous one when it ends.
class TSelectedIndex {
 public:
  TSelectedIndex(TFilterIndexAccess& access, uint16_t field_no, bool case_insensitive)
      : access_(access), selected_(access.SelectIndex(field_no, case_insensitive)) {}
  ~TSelectedIndex() {
    if (selected_) access_.RestoreIndex();
  }
  TSelectedIndex(const TSelectedIndex&) = delete;
  TSelectedIndex& operator=(const TSelectedIndex&) = delete;

  explicit operator bool() const { return selected_; }

 private:
  TFilterIndexAccess& access_;
  bool selected_;
};

}  // namespace strata
