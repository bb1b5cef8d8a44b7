#include "engine/files/RecordArena.h"

#include <algorithm>
#include <new>
#include <type_traits>

namespace strata {

// Blocks are released without running destructors on their slots.
static_assert(std::is_trivially_destructible_v<TRecord>);

void TRecordReturn::operator()(TRecord* record) const {
  record->arena_->Give(record);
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
  const size_t align = alignof(TRecord);
  const size_t bytes = static_cast<size_t>(std::max(record_size_, kRecordHeaderSize));
  const size_t image = (bytes + align - 1) / align * align;
  slot_size_ = kRecordImageOffset + image;
  slots_per_block_ = std::max<size_t>(1, kBlockBytes / slot_size_);
}

uint32_t TRecordArena::AddBlock() {
  uint32_t index = 0;
  if (!released_.empty()) {
    index = released_.back();
    released_.pop_back();
  } else {
    index = static_cast<uint32_t>(blocks_.size());
    blocks_.emplace_back();
  }
  TBlock& block = blocks_[index];
  // Zeroed storage: a record's image holds nothing from another table.
  block.Storage = std::make_unique<std::byte[]>(slots_per_block_ * slot_size_);
  block.InUse = 0;
  block.FreeHead = nullptr;
  // Linked back to front so that slots are handed out in address order.
  for (size_t i = slots_per_block_; i-- > 0;) {
    TRecord* record = new (block.Storage.get() + i * slot_size_) TRecord(this, index);
    record->Next = block.FreeHead;
    block.FreeHead = record;
  }
  ++live_blocks_;
  OpenBlock(index);
  return index;
}

void TRecordArena::ReleaseBlock(uint32_t index) {
  TBlock& block = blocks_[index];
  CloseBlock(index);
  block.Storage.reset();
  block.FreeHead = nullptr;
  released_.push_back(index);
  --live_blocks_;
}

void TRecordArena::OpenBlock(uint32_t index) {
  TBlock& block = blocks_[index];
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
  const uint32_t index = open_head_ != kNoBlock ? open_head_ : AddBlock();
  TBlock& block = blocks_[index];
  TRecord* record = block.FreeHead;
  block.FreeHead = record->Next;
  if (block.FreeHead == nullptr) CloseBlock(index);
  ++block.InUse;
  ++in_use_;
  record->Next = nullptr;
  record->Prev = nullptr;
  record->DirtyLink = TDirtyLink<TRecord>{};
  record->record_number_ = 0;
  record->size_ = record_size_;
  record->pin_count_ = 0;
  record->dirty_ = false;
  return TRecordPtr(record);
}

void TRecordArena::Give(TRecord* record) {
  const uint32_t index = record->block_;
  TBlock& block = blocks_[index];
  record->Prev = nullptr;
  record->DirtyLink = TDirtyLink<TRecord>{};
  record->Next = block.FreeHead;
  block.FreeHead = record;
  OpenBlock(index);
  --block.InUse;
  --in_use_;
  if (block.InUse == 0 && live_blocks_ > 1) ReleaseBlock(index);
}

}  // namespace strata
