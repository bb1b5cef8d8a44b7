// TIndexDescriptor: the 120-byte index descriptor kept in the index file header.
//
// Layout (little-endian):
//   0  31  Name              ShortString[30]; empty for the primary index
//  31   2  KeyLength         bytes per key image (see ComputeKeyLength)
//  33   1  Descending        whole index descending
//  34   1  CaseInsensitive   string segments upper-cased in the key
//  35   1  Unique            no two keys equal; always 1 for the primary index
//  36   1  Compression       leaf compression (TIndexCompression)
//  37   1  FieldCount        index fields, 0..16
//  38  16  DescendingFields  per index field, 1 = descending
//  54  32  FieldNumbers      16 unsigned 16-bit field numbers, unused = 0
//  86   4  RootPage          0 = index empty
//  90   4  FirstFreePage     head of the free-page chain, 0 = none
//  94   2  reserved          0
//  96   4  ParamPage         full-text slot only; else 0
// 100   1  NoCount           1 = interior entries carry no subtree count
// 101   1  TemporaryIndex    pages live in a temporary file; never written
// 102  18  reserved          0
//
// Slots: 0 primary, 1..30 secondary, 31 the row-id index "Sys Deleted",
// 32 the full-text index "Sys Text". A primary index with no fields means the
// table has no primary key. Decode never reads and Encode never writes beyond
// kSize bytes; counts are stored as read and checked by the index file.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/base/FieldTypes.h"
#include "engine/files/Codec.h"
#include "engine/files/ShortString.h"

namespace strata {

enum TIndexCompression : uint8_t {
  CompressNone = 0,
  CompressDupByte = 1,
  CompressTrailByte = 2,
  CompressFull = 3,
};

inline constexpr int kPrimaryIndexSlot = 0;
inline constexpr int kFirstSecondarySlot = 1;
inline constexpr int kLastSecondarySlot = 30;
inline constexpr int kMaxSecondaryIndexes = 30;
inline constexpr int kSysDeletedSlot = 31;
inline constexpr int kSysTextSlot = 32;
inline constexpr int kIndexSlotCount = 33;
inline constexpr const char* kSysDeletedIndexName = "Sys Deleted";
inline constexpr const char* kSysTextIndexName = "Sys Text";
inline constexpr int kMaxIndexFields = 16;
inline constexpr int kMaxKeyLength = 522;  // before the row-id suffix
inline constexpr int kRowIdSuffixSize = 4;
inline constexpr int kSysDeletedKeyLength = 5;
inline constexpr int kSysTextKeyLength = 68;

struct TIndexDescriptor {
  static constexpr int kSize = 120;
  static constexpr int kOffName = 0;
  static constexpr int kNameCapacity = 30;
  static constexpr int kOffKeyLength = 31;
  static constexpr int kOffDescending = 33;
  static constexpr int kOffCaseInsensitive = 34;
  static constexpr int kOffUnique = 35;
  static constexpr int kOffCompression = 36;
  static constexpr int kOffFieldCount = 37;
  static constexpr int kOffDescendingFields = 38;
  static constexpr int kOffFieldNumbers = 54;
  static constexpr int kOffRootPage = 86;
  static constexpr int kOffFirstFreePage = 90;
  static constexpr int kOffReserved1 = 94;
  static constexpr int kOffParamPage = 96;
  static constexpr int kOffNoCount = 100;
  static constexpr int kOffTemporaryIndex = 101;
  static constexpr int kOffReserved2 = 102;

  std::string Name;
  uint16_t KeyLength = 0;
  bool Descending = false;
  bool CaseInsensitive = false;
  bool Unique = false;
  uint8_t Compression = CompressNone;
  uint8_t FieldCount = 0;
  std::array<uint8_t, kMaxIndexFields> DescendingFields{};
  std::array<uint16_t, kMaxIndexFields> FieldNumbers{};
  int32_t RootPage = 0;
  int32_t FirstFreePage = 0;
  int32_t ParamPage = 0;
  bool NoCount = false;
  bool TemporaryIndex = false;

  // Reads kSize bytes; false when the name's length byte exceeds 30.
  bool Decode(const uint8_t* p) {
    const bool valid = ShortStringValid(p + kOffName, kNameCapacity);
    Name = DecodeShortString(p + kOffName, kNameCapacity);
    KeyLength = DecodeU16LE(p + kOffKeyLength);
    Descending = p[kOffDescending] != 0;
    CaseInsensitive = p[kOffCaseInsensitive] != 0;
    Unique = p[kOffUnique] != 0;
    Compression = p[kOffCompression];
    FieldCount = p[kOffFieldCount];
    std::memcpy(DescendingFields.data(), p + kOffDescendingFields, kMaxIndexFields);
    for (int i = 0; i < kMaxIndexFields; ++i) {
      FieldNumbers[i] = DecodeU16LE(p + kOffFieldNumbers + 2 * i);
    }
    RootPage = DecodeI32LE(p + kOffRootPage);
    FirstFreePage = DecodeI32LE(p + kOffFirstFreePage);
    ParamPage = DecodeI32LE(p + kOffParamPage);
    NoCount = p[kOffNoCount] != 0;
    TemporaryIndex = p[kOffTemporaryIndex] != 0;
    return valid;
  }

  // Writes kSize bytes; reserved bytes are zero.
  void Encode(uint8_t* p) const {
    std::memset(p, 0, kSize);
    EncodeShortString(p + kOffName, kNameCapacity, Name);
    EncodeU16LE(p + kOffKeyLength, KeyLength);
    p[kOffDescending] = Descending ? 1 : 0;
    p[kOffCaseInsensitive] = CaseInsensitive ? 1 : 0;
    p[kOffUnique] = Unique ? 1 : 0;
    p[kOffCompression] = Compression;
    p[kOffFieldCount] = FieldCount;
    std::memcpy(p + kOffDescendingFields, DescendingFields.data(), kMaxIndexFields);
    for (int i = 0; i < kMaxIndexFields; ++i) {
      EncodeU16LE(p + kOffFieldNumbers + 2 * i, FieldNumbers[i]);
    }
    EncodeI32LE(p + kOffRootPage, RootPage);
    EncodeI32LE(p + kOffFirstFreePage, FirstFreePage);
    EncodeI32LE(p + kOffParamPage, ParamPage);
    p[kOffNoCount] = NoCount ? 1 : 0;
    p[kOffTemporaryIndex] = TemporaryIndex ? 1 : 0;
  }
};

}  // namespace strata
