// TBlock: one cached block of a BLOB file; TBlockStack: the pool of spare blocks.
//
// A block holds the decoded 18-byte block header and the data part of one
// block of its file's block size. Dirty means the image differs from the file;
// a pinned block (PinCount > 0) is neither refreshed from the file nor evicted.
// The setters mark the block dirty; Reset and LoadImage leave it clean. While
// the block is cached, DirtyLink keeps it on its file's dirty list exactly as
// long as it is dirty.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/files/BlobBlockHeader.h"
#include "engine/files/DirtyList.h"
#include "engine/files/Scramble.h"

namespace strata {

class TBlobFile;

class TBlock {
 public:
  TBlobFile* File = nullptr;
  uint16_t PinCount = 0;
  int32_t Number = 0;
  TBlobBlockHeader Header;
  std::vector<uint8_t> Data;  // the data part: block size - 18 bytes

  // Links of the file's use list (head = most recently used).
  TBlock* UsePrev = nullptr;
  TBlock* UseNext = nullptr;
  TDirtyLink<TBlock> DirtyLink;

  bool Dirty() const { return dirty_; }
  void MarkDirty() { SetDirty(true); }
  void MarkClean() { SetDirty(false); }

  // Header and data zero, clean, for a block of data_size data bytes.
  void Reset(uint32_t data_size) {
    Header = TBlobBlockHeader{};
    Data.assign(data_size, 0);
    MarkClean();
  }

  // Takes header and data from a file image of 18 + Data.size() bytes; when
  // encrypted, the two parts are unscrambled separately as they were stored.
  void LoadImage(const uint8_t* image, bool encrypted) {
    uint8_t header[TBlobBlockHeader::kSize];
    std::memcpy(header, image, sizeof header);
    std::memcpy(Data.data(), image + TBlobBlockHeader::kSize, Data.size());
    if (encrypted) {
      ScrambleBytes(header, sizeof header, kDataScrambleSeed);
      ScrambleBytes(Data.data(), Data.size(), kDataScrambleSeed);
    }
    Header.Decode(header);
    MarkClean();
  }

  // Writes the file image (18 + Data.size() bytes). The dirty flag stays: the
  // writer clears it once the transfer succeeded, so a failed write loses nothing.
  void StoreImage(uint8_t* image, bool encrypted) {
    Header.Encode(image);
    std::memcpy(image + TBlobBlockHeader::kSize, Data.data(), Data.size());
    if (encrypted) {
      ScrambleBytes(image, TBlobBlockHeader::kSize, kDataScrambleSeed);
      ScrambleBytes(image + TBlobBlockHeader::kSize, Data.size(), kDataScrambleSeed);
    }
  }

  void SetPrev(int32_t block) { Header.PrevBlock = block, MarkDirty(); }
  void SetNext(int32_t block) { Header.NextBlock = block, MarkDirty(); }
  void SetUsedBytes(uint16_t used) { Header.UsedBytes = used, MarkDirty(); }
  void SetOwnerId(int32_t owner) { Header.OwnerId = owner, MarkDirty(); }
  void SetTotalLength(int32_t length) { Header.TotalLength = length, MarkDirty(); }

 private:
  void SetDirty(bool dirty) {
    dirty_ = dirty;
    DirtyLink.Follow(this, dirty);
  }

  bool dirty_ = false;
};

// Spare block objects, reused before new ones are made; at most kCapacity
// are kept, a block returned to a full pool is freed.
class TBlockStack {
 public:
  static constexpr size_t kCapacity = 32;

  std::unique_ptr<TBlock> Pop() {
    if (spare_.empty()) return std::make_unique<TBlock>();
    auto block = std::move(spare_.back());
    spare_.pop_back();
    return block;
  }

  void Push(std::unique_ptr<TBlock> block) {
    if (spare_.size() < kCapacity) {
      block->UsePrev = block->UseNext = nullptr;
      block->PinCount = 0;
      block->MarkClean();
      block->DirtyLink = TDirtyLink<TBlock>{};
      spare_.push_back(std::move(block));
    }
  }

  size_t Count() const { return spare_.size(); }

 private:
  std::vector<std::unique_ptr<TBlock>> spare_;
};

}  // namespace strata
