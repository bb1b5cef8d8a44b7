// TRecord: one cached record of a data file.
//
// Invariants: the image holds exactly RecordSize logical bytes (capacity
// rounded up to 64); a live image carries its record number in bytes 1-4;
// Dirty means the image differs from the file; a record with PinCount > 0 is
// neither refreshed from the file nor evicted. Next/Prev link the data file's
// use list (head = most recently used); DirtyLink keeps a cached dirty record
// on the data file's dirty list.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/files/DirtyList.h"
#include "engine/files/RecordImage.h"

namespace strata {

class TDataFile;

class TRecord {
 public:
  static constexpr int kCapacityGranule = 64;

  TRecord(TDataFile* owner, int record_size);
  TRecord(const TRecord&) = delete;
  TRecord& operator=(const TRecord&) = delete;

  // Resizes the image for a data file with the given record size.
  void Reset(TDataFile* owner, int record_size);

  TDataFile* Owner() const { return owner_; }
  bool Dirty() const { return dirty_; }
  uint16_t PinCount() const { return pin_count_; }
  int32_t RecordNumber() const { return record_number_; }
  uint8_t* Data() { return image_.data(); }
  const uint8_t* Data() const { return image_.data(); }
  int Size() const { return size_; }
  TRecordImage Image() { return TRecordImage(image_.data(), size_); }
  size_t Capacity() const { return image_.size(); }

  void Pin() { ++pin_count_; }
  void Unpin() {
    if (pin_count_ > 0) --pin_count_;
  }
  void MarkDirty() { SetDirty(true); }
  void MarkClean() { SetDirty(false); }

  // Zeroes the image, takes a new row id from the owner when asked, writes
  // the record number into bytes 1-4 and clears the dirty flag.
  void InitImage(bool new_row_id);
  // Copies a stored slot (unscrambling it for encrypted tables); a live
  // image gets its record number in bytes 1-4. Leaves the dirty flag clear.
  void LoadImage(const uint8_t* slot);
  // Copies the image into a slot buffer, scrambled for encrypted tables.
  // The caller clears the dirty flag once the slot reached the file.
  void StoreImage(uint8_t* slot) const;

  uint8_t Status() const { return image_[kRecordOffStatus]; }
  int32_t ChainLink() const;
  int32_t RowId() const;
  void SetStatus(uint8_t status);
  void SetChainLink(int32_t link);
  void SetRowId(int32_t row_id);
  // Also updates bytes 1-4 of a live image.
  void SetRecordNumber(int32_t number);
  // Copies bytes 9 onward from another image of the same size.
  void CopyFieldArea(const uint8_t* other);
  // Whether the whole image equals the buffer (RecordSize bytes).
  bool SameImage(const uint8_t* buffer) const;

  TRecord* Next = nullptr;
  TRecord* Prev = nullptr;
  TDirtyLink<TRecord> DirtyLink;

 private:
  void SetDirty(bool dirty) {
    dirty_ = dirty;
    DirtyLink.Follow(this, dirty);
  }

  TDataFile* owner_;
  bool dirty_ = false;
  uint16_t pin_count_ = 0;
  int32_t record_number_ = 0;
  std::vector<uint8_t> image_;
  int size_ = 0;

  friend class TDataFile;
};

}  // namespace strata
