// TIndexFileHeader: the 4096-byte header at the start of an index file.
//
// Layout (little-endian):
//      0     4  ChangeCount       advanced by 1 on every header write
//      4     4  reserved          0
//      8     1  FormatVersion     always 5
//      9     4  NextPageNumber    number the next appended page receives (from 1)
//     13     1  SecondaryCount    secondary indexes in slots 1..SecondaryCount
//     14  3960  descriptors       33 x 120 bytes, slot s at 14 + 120 * s
//   3974     4  LiveRecordCount   live records of the table
//   3978     1  NoPrimaryKey      1 = the primary index has no fields
//   3979     1  PendingFlag       writer's unsaved-changes flag; readers treat it as 0
//   3980   116  reserved          0
//
// Invariants: Decode never reads and Encode never writes beyond kSize bytes;
// Encode writes every reserved byte as zero.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/files/IndexDescriptor.h"

namespace strata {

inline constexpr uint8_t kIndexFormatVersion = 5;

struct TIndexFileHeader {
  static constexpr size_t kSize = 4096;
  static constexpr size_t kOffChangeCount = 0;
  static constexpr size_t kOffReserved1 = 4;
  static constexpr size_t kOffFormatVersion = 8;
  static constexpr size_t kOffNextPageNumber = 9;
  static constexpr size_t kOffSecondaryCount = 13;
  static constexpr size_t kOffDescriptors = 14;
  static constexpr size_t kOffLiveRecordCount = 3974;
  static constexpr size_t kOffNoPrimaryKey = 3978;
  static constexpr size_t kOffPendingFlag = 3979;
  static constexpr size_t kOffReserved2 = 3980;

  static constexpr size_t DescriptorOffset(int slot) {
    return kOffDescriptors + static_cast<size_t>(TIndexDescriptor::kSize) * slot;
  }

  int32_t ChangeCount = 0;
  uint8_t FormatVersion = kIndexFormatVersion;
  int32_t NextPageNumber = 1;
  uint8_t SecondaryCount = 0;
  std::array<TIndexDescriptor, kIndexSlotCount> Descriptors{};
  int32_t LiveRecordCount = 0;
  bool NoPrimaryKey = false;
  bool PendingFlag = false;

  // The header of a new index file: format 5, next page 1, the two system
  // slots named and sized, everything else zero.
  static TIndexFileHeader NewFile();

  // Reads kSize bytes; false when a descriptor name's length byte is out of range.
  bool Decode(const uint8_t* p);
  void Encode(uint8_t* p) const;

  // The first secondary slot beyond the image's SecondaryCount that holds a
  // non-zero byte (the file defines no index there, so it must be all zero);
  // 0 when every unused slot is clear. A count above the slot limit leaves
  // no slot unused.
  static int FirstDirtyUnusedSlot(const uint8_t* p);
};

static_assert(TIndexFileHeader::DescriptorOffset(kIndexSlotCount) ==
              TIndexFileHeader::kOffLiveRecordCount);

}  // namespace strata
