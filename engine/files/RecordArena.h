// TRecordArena: the record objects of one data file together with their
// images, kept in blocks of equal slots. A slot is a TRecord followed by its
// image of the file's record size (at kRecordImageOffset), so a cached record
// costs its slot and no heap allocation of its own.
//
// Every slot has a 32-bit id, (block index << SlotShift) | slot in block, so
// that records link to each other with ids (At turns one into the record)
// rather than with pointers twice their size.
//
// Invariants: every slot of a block holds a constructed TRecord that is either
// handed out (Take, not yet given back) or on its block's free list; a block
// with a free slot is on the open list; a block none of whose slots is handed
// out is released unless it is the only block left, which stays as a spare so
// that a cache emptied and filled again does not allocate. Reset may change
// the record size and needs every record given back first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/files/Record.h"

namespace strata {

// Gives a record back to the arena it came from.
struct TRecordReturn {
  void operator()(TRecord* record) const;
};

using TRecordPtr = std::unique_ptr<TRecord, TRecordReturn>;

class TRecordArena {
 public:
  // Bytes a block is sized for at most; a block holds a power of two of
  // slots, at least one.
  static constexpr size_t kBlockBytes = size_t{64} * 1024;

  TRecordArena() = default;
  TRecordArena(const TRecordArena&) = delete;
  TRecordArena& operator=(const TRecordArena&) = delete;

  // Releases every block; later records belong to owner and have images of
  // record_size bytes (below 0 counts as 0).
  void Reset(TDataFile* owner, int record_size);

  // A record of the owner: number 0, clean, unpinned, on no list; its image
  // holds whatever its last use left (zeros in a new block).
  TRecordPtr Take();
  // Takes back a record handed out by Take (TRecordReturn does this).
  void Give(TRecord* record);

  // The record in the slot with this id (nullptr for TRecord::kNoSlot); the
  // id must be one of a live block.
  TRecord* At(uint32_t slot) const {
    if (slot == TRecord::kNoSlot) return nullptr;
    std::byte* storage = blocks_[slot >> slot_shift_].Storage.get();
    return reinterpret_cast<TRecord*>(storage + (slot & slot_mask_) * slot_size_);
  }

  // The id of a record's slot, TRecord::kNoSlot for none (for lists and maps
  // that refer to records by id; At turns the id back).
  static uint32_t SlotOf(const TRecord* record) {
    return record != nullptr ? record->slot_ : TRecord::kNoSlot;
  }

  TDataFile* Owner() const { return owner_; }
  int RecordSize() const { return record_size_; }
  // Bytes of one slot: the record object and its image, aligned for the next.
  size_t SlotSize() const { return slot_size_; }
  size_t SlotsPerBlock() const { return size_t{1} << slot_shift_; }
  // Records handed out and not given back.
  size_t InUse() const { return in_use_; }
  // Blocks currently allocated.
  size_t BlockCount() const { return live_blocks_; }

 private:
  static constexpr uint32_t kNoBlock = UINT32_MAX;

  struct TBlock {
    std::unique_ptr<std::byte[]> Storage;  // null once released
    uint32_t FreeHead = TRecord::kNoSlot;  // free slots, linked through TRecord::use_next_
    size_t InUse = 0;
    bool Open = false;  // on the open list
    uint32_t OpenPrev = kNoBlock;
    uint32_t OpenNext = kNoBlock;
  };

  uint32_t AddBlock();
  void ReleaseBlock(uint32_t index);
  void OpenBlock(uint32_t index);
  void CloseBlock(uint32_t index);

  TDataFile* owner_ = nullptr;
  int record_size_ = 0;
  size_t slot_size_ = kRecordImageOffset;
  int slot_shift_ = 0;  // log2 of the slots per block
  uint32_t slot_mask_ = 0;
  std::vector<TBlock> blocks_;      // by TRecord::block_
  std::vector<uint32_t> released_;  // indices of released blocks, for reuse
  uint32_t open_head_ = kNoBlock;
  size_t in_use_ = 0;
  size_t live_blocks_ = 0;
};

// Slots of a TNumberMap holding the records of one arena by slot id, half
// the size of an owning pointer: every cached record pays for its slot.
// A slot stores the id plus one, so that a value-initialised slot is empty.
struct TRecordSlots {
  using TOwned = TRecordPtr;
  using TSlot = uint32_t;

  const TRecordArena* Arena = nullptr;

  TRecord* Get(TSlot slot) const { return slot == 0 ? nullptr : Arena->At(slot - 1); }
  void Put(TSlot& slot, TOwned& entry) const { slot = TRecordArena::SlotOf(entry.release()) + 1; }
  TOwned Release(TSlot& slot) const {
    TOwned entry(Get(slot));
    slot = 0;
    return entry;
  }
};

}  // namespace strata
