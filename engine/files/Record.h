// TRecord: one cached record of a data file.
//
// Invariants: a record lives in a slot of its data file's TRecordArena, its
// image (exactly RecordSize bytes) right behind it in the same slot, so a
// cached record costs no heap allocation of its own; a live image carries its
// record number in bytes 1-4; Dirty means the image differs from the file; a
// record with PinCount > 0 is neither refreshed from the file nor evicted.
// Next/Prev link the data file's use list (head = most recently used);
// DirtyLink keeps a cached dirty record on the data file's dirty list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/files/DirtyList.h"
#include "engine/files/RecordImage.h"

namespace strata {

class TDataFile;
class TRecordArena;
struct TRecordReturn;

class TRecord {
 public:
  TRecord(const TRecord&) = delete;
  TRecord& operator=(const TRecord&) = delete;

  TDataFile* Owner() const;
  bool Dirty() const { return dirty_; }
  uint16_t PinCount() const { return pin_count_; }
  int32_t RecordNumber() const { return record_number_; }
  inline uint8_t* Data();
  inline const uint8_t* Data() const;
  int Size() const { return size_; }
  TRecordImage Image() { return TRecordImage(Data(), size_); }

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

  uint8_t Status() const { return Data()[kRecordOffStatus]; }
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
  // Records are made only by their arena, in its slots.
  TRecord(TRecordArena* arena, uint32_t block) : arena_(arena), block_(block) {}

  void SetDirty(bool dirty) {
    dirty_ = dirty;
    DirtyLink.Follow(this, dirty);
  }

  TRecordArena* arena_;
  int32_t record_number_ = 0;
  int32_t size_ = 0;
  uint32_t block_;  // the arena block holding the slot
  uint16_t pin_count_ = 0;
  bool dirty_ = false;

  friend class TDataFile;
  friend class TRecordArena;
  friend struct TRecordReturn;
};

// Offset of the image inside a record's arena slot: right behind the object,
// aligned for the next slot's object.
inline constexpr size_t kRecordImageOffset =
    (sizeof(TRecord) + alignof(TRecord) - 1) / alignof(TRecord) * alignof(TRecord);

inline uint8_t* TRecord::Data() {
  return reinterpret_cast<uint8_t*>(this) + kRecordImageOffset;
}

inline const uint8_t* TRecord::Data() const {
  return reinterpret_cast<const uint8_t*>(this) + kRecordImageOffset;
}

}  // namespace strata
