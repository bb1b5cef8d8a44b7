// TBlobBlockHeader: the 18-byte header at the start of every BLOB block.
//
// Layout (little-endian):
//   0  4  PrevBlock    previous block of the chain, 0 for the first block
//   4  4  NextBlock    next block of the chain, 0 for the last; for a free
//                      block the next free block, 0 = end of the free chain
//   8  2  UsedBytes    data bytes used in this block
//  10  4  OwnerId      BLOB owner id of the value the block belongs to
//  14  4  TotalLength  length of the whole value (first block only, else 0)
//
// The block's data part (block size - 18 bytes) follows the header. Decode
// never reads and Encode never writes beyond kSize bytes; the values are
// stored as read and checked by the chain walks before use.
#pragma once

#include <cstdint>

#include "engine/files/Codec.h"

namespace strata {

struct TBlobBlockHeader {
  static constexpr int kSize = 18;
  static constexpr int kOffPrevBlock = 0;
  static constexpr int kOffNextBlock = 4;
  static constexpr int kOffUsedBytes = 8;
  static constexpr int kOffOwnerId = 10;
  static constexpr int kOffTotalLength = 14;

  int32_t PrevBlock = 0;
  int32_t NextBlock = 0;
  uint16_t UsedBytes = 0;
  int32_t OwnerId = 0;
  int32_t TotalLength = 0;

  void Decode(const uint8_t* p) {
    PrevBlock = DecodeI32LE(p + kOffPrevBlock);
    NextBlock = DecodeI32LE(p + kOffNextBlock);
    UsedBytes = DecodeU16LE(p + kOffUsedBytes);
    OwnerId = DecodeI32LE(p + kOffOwnerId);
    TotalLength = DecodeI32LE(p + kOffTotalLength);
  }

  void Encode(uint8_t* p) const {
    EncodeI32LE(p + kOffPrevBlock, PrevBlock);
    EncodeI32LE(p + kOffNextBlock, NextBlock);
    EncodeU16LE(p + kOffUsedBytes, UsedBytes);
    EncodeI32LE(p + kOffOwnerId, OwnerId);
    EncodeI32LE(p + kOffTotalLength, TotalLength);
  }
};

// Data bytes of one block of the given size.
constexpr uint32_t BlockDataSize(uint32_t block_size) {
  return block_size - TBlobBlockHeader::kSize;
}

}  // namespace strata
