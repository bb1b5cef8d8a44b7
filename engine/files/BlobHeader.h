// TBlobHeader: the 512-byte header at the start of the BLOB file.
//
// Layout (little-endian):
//   0    4  ChangeCount      advanced by 1 on every header write
//   4    4  reserved         0
//   8    1  FormatVersion    always 5
//   9    4  FirstFreeBlock   head of the free-block chain, 0 = none
//  13    4  NextBlockNumber  number the next appended block receives (from 1)
//  17    1  PendingFlag      the writer's unsaved-changes flag; read as 0
//  18  494  reserved         0
//
// Block n (n >= 1) of block size B occupies bytes 512 + (n - 1) * B .. 512 + n * B - 1.
// Decode never reads and Encode never writes beyond kSize bytes; the numbers
// are stored as read and checked by TBlobFile before use.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/files/Codec.h"

namespace strata {

inline constexpr uint8_t kBlobFormatVersion = 5;
// Highest block number the format allows (the file size limit is
// kMaxTableFileSize).
inline constexpr int32_t kMaxBlockNumber = 2000000000;

struct TBlobHeader {
  static constexpr int kSize = 512;
  static constexpr int kOffChangeCount = 0;
  static constexpr int kOffReserved1 = 4;
  static constexpr int kOffFormatVersion = 8;
  static constexpr int kOffFirstFreeBlock = 9;
  static constexpr int kOffNextBlockNumber = 13;
  static constexpr int kOffPendingFlag = 17;
  static constexpr int kOffReserved2 = 18;

  int32_t ChangeCount = 0;
  uint8_t FormatVersion = 0;
  int32_t FirstFreeBlock = 0;
  int32_t NextBlockNumber = 0;
  bool PendingFlag = false;

  // Offset of block number n (n >= 1) in a file of block size B.
  static int64_t BlockOffset(int32_t number, uint32_t block_size) {
    return kSize + static_cast<int64_t>(number - 1) * block_size;
  }

  // Reads kSize bytes; PendingFlag is always read as false.
  void Decode(const uint8_t* p) {
    ChangeCount = DecodeI32LE(p + kOffChangeCount);
    FormatVersion = p[kOffFormatVersion];
    FirstFreeBlock = DecodeI32LE(p + kOffFirstFreeBlock);
    NextBlockNumber = DecodeI32LE(p + kOffNextBlockNumber);
    PendingFlag = false;
  }

  // Writes kSize bytes; reserved bytes are zero.
  void Encode(uint8_t* p) const {
    std::memset(p, 0, kSize);
    EncodeI32LE(p + kOffChangeCount, ChangeCount);
    p[kOffFormatVersion] = FormatVersion;
    EncodeI32LE(p + kOffFirstFreeBlock, FirstFreeBlock);
    EncodeI32LE(p + kOffNextBlockNumber, NextBlockNumber);
    p[kOffPendingFlag] = PendingFlag ? 1 : 0;
  }
};

}  // namespace strata
