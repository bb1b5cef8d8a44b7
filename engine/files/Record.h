// TRecord: one cached record of a data file.
//
// Invariants: a record lives in a slot of its data file's TRecordArena, its
// image (exactly RecordSize bytes) right behind it in the same slot, so a
// cached record costs no heap allocation of its own; a live image carries its
// record number in bytes 1-4; Dirty means the image differs from the file; a
// record with PinCount > 0 is neither refreshed from the file nor evicted.
// While cached, a record is on the data file's use list and, exactly while
// it is dirty, on its dirty list (TRecordUseLinks, TRecordDirtyLinks).
//
// The object is small because every cached record pays for it: links are
// 32-bit slot ids of the arena (TRecordArena::At), the size and the dirty
// list come from the arena and its owner, and the arena pointer is kept as
// bytes so that the object needs only 4-byte alignment and the image follows
// it without padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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
  bool Dirty() const { return dirty_ != 0; }
  uint16_t PinCount() const { return pin_count_; }
  int32_t RecordNumber() const { return record_number_; }
  inline uint8_t* Data();
  inline const uint8_t* Data() const;
  int Size() const;
  TRecordImage Image() { return TRecordImage(Data(), Size()); }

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

  // Whether the record is on no list (a fresh record of the arena).
  bool Unlinked() const {
    return use_prev_ == kNoSlot && use_next_ == kNoSlot && dirty_prev_ == kNoSlot &&
           dirty_next_ == kNoSlot && listed_ == 0 && cached_ == 0;
  }

  // No slot (the end of a list).
  static constexpr uint32_t kNoSlot = UINT32_MAX;

 private:
  // Records are made only by their arena, in its slots.
  TRecord(TRecordArena* arena, uint32_t slot) : slot_(slot) {
    std::memcpy(arena_, &arena, sizeof arena);
  }

  TRecordArena* Arena() const {
    TRecordArena* arena = nullptr;
    std::memcpy(&arena, arena_, sizeof arena);
    return arena;
  }
  // Sets the flag; a cached record follows it on its data file's dirty list.
  void SetDirty(bool dirty) {
    if (Dirty() != dirty) ChangeDirty(dirty);
  }
  void ChangeDirty(bool dirty);

  std::byte arena_[sizeof(TRecordArena*)];
  uint32_t slot_;                // this record's slot id in the arena
  uint32_t use_prev_ = kNoSlot;  // use list, towards the head
  uint32_t use_next_ = kNoSlot;  // use list, towards the tail; free list in the arena
  uint32_t dirty_prev_ = kNoSlot;
  uint32_t dirty_next_ = kNoSlot;
  int32_t record_number_ = 0;
  uint16_t pin_count_ = 0;
  uint16_t use_stamp_ : 13 = 0;
  uint16_t dirty_ : 1 = 0;
  uint16_t cached_ : 1 = 0;  // attached to the data file's dirty list
  uint16_t listed_ : 1 = 0;  // on the data file's dirty list

  friend class TDataFile;
  friend class TRecordArena;
  friend struct TRecordReturn;
  friend struct TRecordUseLinks;
  friend struct TRecordDirtyLinks;
};

// Offset of the image inside a record's arena slot: right behind the object
// (whose size is a multiple of its alignment).
inline constexpr size_t kRecordImageOffset = sizeof(TRecord);
static_assert(sizeof(TRecord) == 36, "every cached record pays for each byte of TRecord");

inline uint8_t* TRecord::Data() {
  return reinterpret_cast<uint8_t*>(this) + kRecordImageOffset;
}

inline const uint8_t* TRecord::Data() const {
  return reinterpret_cast<const uint8_t*>(this) + kRecordImageOffset;
}

}  // namespace strata
