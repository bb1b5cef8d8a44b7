/*
 * Hands out record slots from fixed-size blocks and takes them back. Reset fixes the slot size and
 * the number of slots per block from the record size. Take pops a free slot from the block at the
 * head of the open list, adding a block when no block is open. Give pushes the slot back onto its
 * block's free list, reopens that block and frees it once it is empty, unless it is the last live
 * block. The indices of freed blocks are reused before blocks_ grows, so slot ids stay compact.
 */
#include "engine/files/RecordArena.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

namespace strata {

// Blocks are released without running destructors on their slots.
static_assert(std::is_trivially_destructible_v<TRecord>);

void TRecordReturn::operator()(TRecord* record) const {
  // The record finds its own arena, so the deleter carries no state.
  record->Arena()->Give(record);
}

void TRecordArena::Reset(TDataFile* owner, int record_size) {
  blocks_.clear();
  released_.clear();
  open_head_ = kNoBlock;
  in_use_ = 0;
  live_blocks_ = 0;
  owner_ = owner;
  record_size_ = std::max(record_size, 0);
  // Room for the record header at least: InitImage writes it whatever the size.
  constexpr size_t align = alignof(TRecord);
  const size_t bytes = static_cast<size_t>(std::max(record_size_, kRecordHeaderSize));
  // The image is rounded up to the record's alignment so that the next slot's TRecord is aligned.
  // Example: a record size of 10 gives 12 image bytes and a slot of 36 + 12 = 48 bytes; a record
  // size of 0 also gives 9, rounded to 12, so 48.
  const size_t image = (bytes + align - 1) / align * align;
  slot_size_ = kRecordImageOffset + image;
  slot_shift_ = 0;
  while ((slot_size_ << (slot_shift_ + 1)) <= kBlockBytes) ++slot_shift_;
  slot_mask_ = (uint32_t{1} << slot_shift_) - 1;
}

uint32_t TRecordArena::AddBlock() {
  uint32_t index = 0;
  if (!released_.empty()) {
    index = released_.back();
    released_.pop_back();
  } else {
    // Slot ids are 32 bits, and the last one stands for no slot.
    if (blocks_.size() >= (size_t{TRecord::kNoSlot} >> slot_shift_)) throw std::bad_alloc();
    index = static_cast<uint32_t>(blocks_.size());
    blocks_.emplace_back();
  }
  TBlock& block = blocks_[index];
  // Zeroed storage: a record's image holds nothing from another table.
  const size_t slots = SlotsPerBlock();
  // A reused index gets fresh storage too, because ReleaseBlock freed the old one.
  block.Storage = std::make_unique<std::byte[]>(slots * slot_size_);
  block.InUse = 0;
  block.FreeHead = TRecord::kNoSlot;
  // Linked back to front so that slots are handed out in address order.
  for (size_t i = slots; i-- > 0;) {
    // The slot id is the block index in the high bits and the position in the low bits: block 2,
    // position 5, shift 10 gives 2053.
    const uint32_t slot = (index << slot_shift_) | static_cast<uint32_t>(i);
    TRecord* record = new (block.Storage.get() + i * slot_size_) TRecord(this, slot);
    record->use_next_ = block.FreeHead;
    block.FreeHead = slot;
  }
  ++live_blocks_;
  // A new block goes to the head of the open list, so the Take that called AddBlock takes its
  // first slot.
  OpenBlock(index);
  return index;
}

void TRecordArena::ReleaseBlock(uint32_t index) {
  TBlock& block = blocks_[index];
  CloseBlock(index);
  block.Storage.reset();
  block.FreeHead = TRecord::kNoSlot;
  // AddBlock pops this index before it appends to blocks_.
  released_.push_back(index);
  --live_blocks_;
}

void TRecordArena::OpenBlock(uint32_t index) {
  TBlock& block = blocks_[index];
  // Give reopens the block on every return, so an already open block must be left where it is.
  if (block.Open) return;
  block.Open = true;
  block.OpenPrev = kNoBlock;
  block.OpenNext = open_head_;
  if (open_head_ != kNoBlock) blocks_[open_head_].OpenPrev = index;
  open_head_ = index;
}

void TRecordArena::CloseBlock(uint32_t index) {
  TBlock& block = blocks_[index];
  if (!block.Open) return;
  if (block.OpenPrev != kNoBlock) {
    blocks_[block.OpenPrev].OpenNext = block.OpenNext;
  } else {
    open_head_ = block.OpenNext;
  }
  if (block.OpenNext != kNoBlock) blocks_[block.OpenNext].OpenPrev = block.OpenPrev;
  block.Open = false;
  block.OpenPrev = kNoBlock;
  block.OpenNext = kNoBlock;
}

TRecordPtr TRecordArena::Take() {
  // Take always uses the head of the open list, which holds the most recently opened block.
  const uint32_t index = open_head_ != kNoBlock ? open_head_ : AddBlock();
  TBlock& block = blocks_[index];
  TRecord* record = At(block.FreeHead);
  block.FreeHead = record->use_next_;
  // A block with no free slot left leaves the open list until Give returns one of its slots.
  if (block.FreeHead == TRecord::kNoSlot) CloseBlock(index);
  ++block.InUse;
  ++in_use_;
  // A recycled slot still carries its last user's links, counters and flags, so all of them are
  // reset; the image is not cleared.
  record->use_prev_ = TRecord::kNoSlot;
  record->use_next_ = TRecord::kNoSlot;
  record->dirty_prev_ = TRecord::kNoSlot;
  record->dirty_next_ = TRecord::kNoSlot;
  record->record_number_ = 0;
  record->pin_count_ = 0;
  record->use_stamp_ = 0;
  record->dirty_ = 0;
  record->cached_ = 0;
  record->listed_ = 0;
  return TRecordPtr(record);
}

void TRecordArena::Give(TRecord* record) {
  // The high bits of the slot id are the block index; the low bits are not needed here.
  const uint32_t index = record->slot_ >> slot_shift_;
  TBlock& block = blocks_[index];
  record->use_prev_ = TRecord::kNoSlot;
  record->dirty_prev_ = TRecord::kNoSlot;
  record->dirty_next_ = TRecord::kNoSlot;
  record->cached_ = 0;
  record->listed_ = 0;
  // use_next_ doubles as the free-list link, which is why it is set here rather than cleared like
  // the other links.
  record->use_next_ = block.FreeHead;
  block.FreeHead = record->slot_;
  OpenBlock(index);
  --block.InUse;
  --in_use_;
  // The last live block stays allocated even when empty, so emptying the cache and filling it
  // again does not allocate a new block.
  if (block.InUse == 0 && live_blocks_ > 1) ReleaseBlock(index);
}

}  // namespace strata
