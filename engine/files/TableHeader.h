// TTableHeader: the 127-byte table header at the start of the data file.
//
// Layout (little-endian):
//   0   4  ChangeCount         advanced by 1 on every header write
//   4   4  BlobBlockSize       BLOB block size; a stored 0 means 512
//   8   1  FormatVersion       always 5
//   9   4  FirstFreeRecord     head of the deleted-slot chain, 0 = none
//  13   4  NextRecordNumber    number of the next appended slot (from 1)
//  17   4  LastRowId           last row id handed out (from 0)
//  21   2  RecordSize          bytes per record slot
//  23   2  FieldCount          field descriptors (at most 1024)
//  25   2  BlobFieldCount      fields of type 3 (at most 128)
//  27   8  LastUpdated         double: local date-time day count minus 693594
//  35  51  Description         ShortString[50]; header-scrambled when Encrypted
//  86   1  Encrypted           1 = contents scrambled with the data seed
//  87  16  Password            ShortString[15]; header-scrambled
// 103   2  LanguageId          0 = none
// 105   2  SortId
// 107   2  UserMajorVersion
// 109   2  UserMinorVersion
// 111   1  PendingFlag         the writer's unsaved-changes flag; read as 0
// 112   4  LastBlobOwnerId     last BLOB owner id handed out (from 0)
// 116   8  EngineVersionStamp  33000, set at every header write
// 124   3  reserved            0
//
// The data file is: header, FieldCount descriptors of 768 bytes, then record
// slots of RecordSize bytes. Description and Password hold the stored
// characters (scrambled when Encrypted); TDataFile unscrambles them.
// Decode never reads and Encode never writes beyond kSize bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/files/Codec.h"
#include "engine/files/FieldDescriptor.h"
#include "engine/files/ShortString.h"

namespace strata {

inline constexpr uint8_t kDataFormatVersion = 5;
inline constexpr int64_t kEngineVersionStamp = 33000;
inline constexpr uint32_t kDefaultBlobBlockSize = 512;  // read for a stored 0
inline constexpr uint32_t kMinBlobBlockSize = 64;
inline constexpr uint32_t kMaxBlobBlockSize = 65535;
inline constexpr int kMaxFieldCount = 1024;
inline constexpr int kMaxBlobFieldCount = 128;
// RecordSize is a 16-bit field: 65,535 is the largest record it can describe.
inline constexpr int kMaxRecordSize = 65535;
inline constexpr int32_t kMaxRecordSlots = 200000000;
inline constexpr int32_t kMaxSequenceId = 2147483647;  // row ids and owner ids wrap to 1
// Day number of 1899-12-30 (days since 0001-01-01 plus 1).
inline constexpr int32_t kDayNumber18991230 = 693594;
inline constexpr int kDescriptionCapacity = 50;
inline constexpr int kPasswordCapacity = 15;

struct TTableHeader {
  static constexpr int kSize = 127;
  static constexpr int kOffChangeCount = 0;
  static constexpr int kOffBlobBlockSize = 4;
  static constexpr int kOffFormatVersion = 8;
  static constexpr int kOffFirstFreeRecord = 9;
  static constexpr int kOffNextRecordNumber = 13;
  static constexpr int kOffLastRowId = 17;
  static constexpr int kOffRecordSize = 21;
  static constexpr int kOffFieldCount = 23;
  static constexpr int kOffBlobFieldCount = 25;
  static constexpr int kOffLastUpdated = 27;
  static constexpr int kOffDescription = 35;
  static constexpr int kOffEncrypted = 86;
  static constexpr int kOffPassword = 87;
  static constexpr int kOffLanguageId = 103;
  static constexpr int kOffSortId = 105;
  static constexpr int kOffUserMajorVersion = 107;
  static constexpr int kOffUserMinorVersion = 109;
  static constexpr int kOffPendingFlag = 111;
  static constexpr int kOffLastBlobOwnerId = 112;
  static constexpr int kOffEngineVersionStamp = 116;
  static constexpr int kOffReserved = 124;

  int32_t ChangeCount = 0;
  uint32_t BlobBlockSize = 0;
  uint8_t FormatVersion = 0;
  int32_t FirstFreeRecord = 0;
  int32_t NextRecordNumber = 0;
  int32_t LastRowId = 0;
  uint16_t RecordSize = 0;
  uint16_t FieldCount = 0;
  uint16_t BlobFieldCount = 0;
  double LastUpdated = 0.0;
  std::string Description;  // stored characters
  bool Encrypted = false;
  std::string Password;  // stored (scrambled) characters
  uint16_t LanguageId = 0;
  uint16_t SortId = 0;
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;
  bool PendingFlag = false;
  int32_t LastBlobOwnerId = 0;
  int64_t EngineVersionStamp = 0;

  // Block size with the stored 0 of old headers read as 512.
  uint32_t EffectiveBlobBlockSize() const {
    return BlobBlockSize == 0 ? kDefaultBlobBlockSize : BlobBlockSize;
  }
  // Offset of the first record slot.
  int64_t RecordsOffset() const {
    return kSize + static_cast<int64_t>(FieldCount) * TFieldDescriptor::kSize;
  }

  // Reads kSize bytes; PendingFlag is always read as false. Returns false when
  // a ShortString length byte exceeds its capacity.
  bool Decode(const uint8_t* p) {
    ChangeCount = DecodeI32LE(p + kOffChangeCount);
    BlobBlockSize = DecodeU32LE(p + kOffBlobBlockSize);
    FormatVersion = p[kOffFormatVersion];
    FirstFreeRecord = DecodeI32LE(p + kOffFirstFreeRecord);
    NextRecordNumber = DecodeI32LE(p + kOffNextRecordNumber);
    LastRowId = DecodeI32LE(p + kOffLastRowId);
    RecordSize = DecodeU16LE(p + kOffRecordSize);
    FieldCount = DecodeU16LE(p + kOffFieldCount);
    BlobFieldCount = DecodeU16LE(p + kOffBlobFieldCount);
    LastUpdated = DecodeF64LE(p + kOffLastUpdated);
    const bool valid = ShortStringValid(p + kOffDescription, kDescriptionCapacity) &&
                       ShortStringValid(p + kOffPassword, kPasswordCapacity);
    Description = DecodeShortString(p + kOffDescription, kDescriptionCapacity);
    Encrypted = p[kOffEncrypted] != 0;
    Password = DecodeShortString(p + kOffPassword, kPasswordCapacity);
    LanguageId = DecodeU16LE(p + kOffLanguageId);
    SortId = DecodeU16LE(p + kOffSortId);
    UserMajorVersion = DecodeU16LE(p + kOffUserMajorVersion);
    UserMinorVersion = DecodeU16LE(p + kOffUserMinorVersion);
    PendingFlag = false;
    LastBlobOwnerId = DecodeI32LE(p + kOffLastBlobOwnerId);
    EngineVersionStamp = DecodeI64LE(p + kOffEngineVersionStamp);
    return valid;
  }

  // Writes kSize bytes; reserved bytes are zero.
  void Encode(uint8_t* p) const {
    std::memset(p, 0, kSize);
    EncodeI32LE(p + kOffChangeCount, ChangeCount);
    EncodeU32LE(p + kOffBlobBlockSize, BlobBlockSize);
    p[kOffFormatVersion] = FormatVersion;
    EncodeI32LE(p + kOffFirstFreeRecord, FirstFreeRecord);
    EncodeI32LE(p + kOffNextRecordNumber, NextRecordNumber);
    EncodeI32LE(p + kOffLastRowId, LastRowId);
    EncodeU16LE(p + kOffRecordSize, RecordSize);
    EncodeU16LE(p + kOffFieldCount, FieldCount);
    EncodeU16LE(p + kOffBlobFieldCount, BlobFieldCount);
    EncodeF64LE(p + kOffLastUpdated, LastUpdated);
    EncodeShortString(p + kOffDescription, kDescriptionCapacity, Description);
    p[kOffEncrypted] = Encrypted ? 1 : 0;
    EncodeShortString(p + kOffPassword, kPasswordCapacity, Password);
    EncodeU16LE(p + kOffLanguageId, LanguageId);
    EncodeU16LE(p + kOffSortId, SortId);
    EncodeU16LE(p + kOffUserMajorVersion, UserMajorVersion);
    EncodeU16LE(p + kOffUserMinorVersion, UserMinorVersion);
    p[kOffPendingFlag] = PendingFlag ? 1 : 0;
    EncodeI32LE(p + kOffLastBlobOwnerId, LastBlobOwnerId);
    EncodeI64LE(p + kOffEngineVersionStamp, EngineVersionStamp);
  }
};

}  // namespace strata
