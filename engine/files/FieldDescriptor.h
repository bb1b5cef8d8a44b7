// TFieldDescriptor: the 768-byte field descriptor of the data file.
//
// Layout (little-endian):
//   0   2  FieldNo           field number, equals the descriptor's position
//   2  31  Name              ShortString[30]
//  33  51  reserved          0
//  84   1  DataType          engine type code (FieldTypes.h)
//  85   1  SubType           engine subtype code, 0 = none
//  86   1  Size              1..250 for types 1, 9, 15; else 0
//  87   1  Decimals          digits after the point for type 8; else 0
//  88   1  PhysicalSize      bytes of the value in the record
//  89   1  PhysicalDecimals  copy of Decimals
//  90   2  Offset            offset of the null-flag byte in the record
//  92   1  Required          1 = a value must be present
//  93   1  CharCase          0 as given, 1 lower-case, 2 upper-case
//  94  51  MinValue          ShortString[50]
// 145  51  MaxValue          ShortString[50]
// 196  51  DefaultValue      ShortString[50]
// 247   1  IsComputed        1 = computed, occupies no space in the record
// 248 520  reserved          kept as read so that a rewrite changes nothing
//
// Invariants: Decode never reads, and Encode never writes, beyond kSize bytes;
// Encode(Decode(x)) reproduces x byte for byte when Decode reported it valid.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/base/FieldTypes.h"
#include "engine/files/Codec.h"
#include "engine/files/ShortString.h"

namespace strata {

enum TCharCase : uint8_t { CharCaseAsGiven = 0, CharCaseLower = 1, CharCaseUpper = 2 };

struct TFieldDescriptor {
  static constexpr int kSize = 768;
  static constexpr int kOffFieldNo = 0;
  static constexpr int kOffName = 2;
  static constexpr int kNameCapacity = 30;
  static constexpr int kOffReserved1 = 33;
  static constexpr int kReserved1Size = 51;
  static constexpr int kOffDataType = 84;
  static constexpr int kOffSubType = 85;
  static constexpr int kOffSize = 86;
  static constexpr int kOffDecimals = 87;
  static constexpr int kOffPhysicalSize = 88;
  static constexpr int kOffPhysicalDecimals = 89;
  static constexpr int kOffOffset = 90;
  static constexpr int kOffRequired = 92;
  static constexpr int kOffCharCase = 93;
  static constexpr int kOffMinValue = 94;
  static constexpr int kOffMaxValue = 145;
  static constexpr int kOffDefaultValue = 196;
  static constexpr int kValueTextCapacity = 50;
  static constexpr int kOffIsComputed = 247;
  static constexpr int kOffReserved2 = 248;
  static constexpr int kReserved2Size = 520;

  uint16_t FieldNo = 0;
  std::string Name;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint8_t Size = 0;
  uint8_t Decimals = 0;
  uint8_t PhysicalSize = 0;
  uint8_t PhysicalDecimals = 0;
  uint16_t Offset = 0;
  bool Required = false;
  uint8_t CharCase = CharCaseAsGiven;
  std::string MinValue;
  std::string MaxValue;
  std::string DefaultValue;
  bool IsComputed = false;
  std::array<uint8_t, kReserved1Size> Reserved1{};
  std::array<uint8_t, kReserved2Size> Reserved2{};

  bool IsAutoIncField() const { return IsAutoInc(DataType, SubType); }
  bool IsBlobField() const { return IsBlobType(DataType); }
  // Whether the field has a null flag and a value area in the record.
  bool OccupiesRecord() const { return !IsAutoIncField() && !IsComputed; }
  // Fills PhysicalSize and PhysicalDecimals from DataType, Size and Decimals.
  void DerivePhysical() {
    PhysicalSize = static_cast<uint8_t>(strata::PhysicalSize(DataType, Size));
    PhysicalDecimals = Decimals;
  }

  // Reads kSize bytes. Returns false when a ShortString length byte exceeds its
  // capacity (the texts are then cut to the capacity).
  bool Decode(const uint8_t* p) {
    FieldNo = DecodeU16LE(p + kOffFieldNo);
    bool valid = ShortStringValid(p + kOffName, kNameCapacity) &&
                 ShortStringValid(p + kOffMinValue, kValueTextCapacity) &&
                 ShortStringValid(p + kOffMaxValue, kValueTextCapacity) &&
                 ShortStringValid(p + kOffDefaultValue, kValueTextCapacity);
    Name = DecodeShortString(p + kOffName, kNameCapacity);
    std::memcpy(Reserved1.data(), p + kOffReserved1, kReserved1Size);
    DataType = p[kOffDataType];
    SubType = p[kOffSubType];
    Size = p[kOffSize];
    Decimals = p[kOffDecimals];
    PhysicalSize = p[kOffPhysicalSize];
    PhysicalDecimals = p[kOffPhysicalDecimals];
    Offset = DecodeU16LE(p + kOffOffset);
    Required = p[kOffRequired] != 0;
    CharCase = p[kOffCharCase];
    MinValue = DecodeShortString(p + kOffMinValue, kValueTextCapacity);
    MaxValue = DecodeShortString(p + kOffMaxValue, kValueTextCapacity);
    DefaultValue = DecodeShortString(p + kOffDefaultValue, kValueTextCapacity);
    IsComputed = p[kOffIsComputed] != 0;
    std::memcpy(Reserved2.data(), p + kOffReserved2, kReserved2Size);
    return valid;
  }

  // Writes kSize bytes; texts longer than their capacity are cut.
  void Encode(uint8_t* p) const {
    std::memset(p, 0, kSize);
    EncodeU16LE(p + kOffFieldNo, FieldNo);
    EncodeShortString(p + kOffName, kNameCapacity, Name);
    std::memcpy(p + kOffReserved1, Reserved1.data(), kReserved1Size);
    p[kOffDataType] = DataType;
    p[kOffSubType] = SubType;
    p[kOffSize] = Size;
    p[kOffDecimals] = Decimals;
    p[kOffPhysicalSize] = PhysicalSize;
    p[kOffPhysicalDecimals] = PhysicalDecimals;
    EncodeU16LE(p + kOffOffset, Offset);
    p[kOffRequired] = Required ? 1 : 0;
    p[kOffCharCase] = CharCase;
    EncodeShortString(p + kOffMinValue, kValueTextCapacity, MinValue);
    EncodeShortString(p + kOffMaxValue, kValueTextCapacity, MaxValue);
    EncodeShortString(p + kOffDefaultValue, kValueTextCapacity, DefaultValue);
    p[kOffIsComputed] = IsComputed ? 1 : 0;
    std::memcpy(p + kOffReserved2, Reserved2.data(), kReserved2Size);
  }
};

}  // namespace strata
