// Engine field type and subtype codes, their storage widths and key widths.
//
// A field descriptor stores the type code (DataType), the subtype code and the
// declared Size; everything else about a field's storage is derived here so
// that the record layout, the key layout and header verification agree.
#pragma once

#include <cstdint>

namespace strata {

// Engine type codes stored in a field descriptor's DataType byte. Any other
// nonzero code is stored as Size raw bytes.
enum TFieldType : uint8_t {
  TypeNone = 0,
  TypeString = 1,
  TypeDate = 2,
  TypeBlob = 3,
  TypeBoolean = 4,
  TypeSmallInt = 5,
  TypeInteger = 6,
  TypeFloat = 7,
  TypeBcd = 8,
  TypeBytes = 9,
  TypeTime = 10,
  TypeTimestamp = 11,
  TypeWord = 12,
  TypeLongWord = 13,
  TypeExtended = 14,
  TypeVarBytes = 15,
  TypeLargeInt = 18,
};

// Engine subtype codes stored in a field descriptor's SubType byte.
enum TFieldSubType : uint8_t {
  SubNone = 0,
  SubMoney = 21,          // TypeFloat
  SubMemo = 22,           // TypeBlob
  SubBinary = 23,         // TypeBlob
  SubFormattedMemo = 24,  // TypeBlob
  SubBinaryVariant25 = 25,
  SubGraphic = 26,  // TypeBlob
  SubBinaryVariant27 = 27,
  SubTypedBinary = 28,  // TypeBlob
  SubAutoInc = 29,      // TypeInteger: the value is the record's row id
  SubFixed = 31,        // TypeString
  SubWide = 32,         // TypeString
};

// Field-level limits.
inline constexpr int kMaxFieldSize = 250;     // Size of string and byte fields
inline constexpr int kMaxNameLength = 30;     // field and index names
inline constexpr int kBcdStoredSize = 34;     // packed decimal image in a record
inline constexpr int kBcdKeyWidth = 8;        // BCD values are keyed as doubles
inline constexpr int kBlobReferenceSize = 8;  // first block + owner id
inline constexpr int kExtendedSize = 10;      // 80-bit floating point

// Types whose storage depends on the declared Size (1..kMaxFieldSize).
constexpr bool TypeTakesSize(uint8_t type) {
  return type == TypeString || type == TypeBytes || type == TypeVarBytes;
}

constexpr bool IsBlobType(uint8_t type) {
  return type == TypeBlob;
}

constexpr bool IsStringType(uint8_t type) {
  return type == TypeString;
}

// The auto-increment field: no null flag, no area of its own in the record.
constexpr bool IsAutoInc(uint8_t type, uint8_t sub_type) {
  return type == TypeInteger && sub_type == SubAutoInc;
}

// Whether a subtype code belongs to a type code (SubNone belongs to every type).
constexpr bool SubTypeFits(uint8_t type, uint8_t sub_type) {
  switch (sub_type) {
    case SubNone:
      return true;
    case SubMoney:
      return type == TypeFloat;
    case SubMemo:
    case SubBinary:
    case SubFormattedMemo:
    case SubBinaryVariant25:
    case SubGraphic:
    case SubBinaryVariant27:
    case SubTypedBinary:
      return type == TypeBlob;
    case SubAutoInc:
      return type == TypeInteger;
    case SubFixed:
    case SubWide:
      return type == TypeString;
    default:
      return false;
  }
}

// Bytes of the value in the record, after its null-flag byte.
constexpr int PhysicalSize(uint8_t type, uint8_t size) {
  switch (type) {
    case TypeString:
      return size + 1;  // zero-terminated
    case TypeDate:
    case TypeInteger:
    case TypeTime:
    case TypeLongWord:
      return 4;
    case TypeBlob:
    case TypeFloat:
    case TypeTimestamp:
    case TypeLargeInt:
      return 8;
    case TypeBoolean:
    case TypeSmallInt:
    case TypeWord:
      return 2;
    case TypeBcd:
      return kBcdStoredSize;
    case TypeExtended:
      return kExtendedSize;
    default:
      return size;
  }
}

// BLOB fields cannot be part of an index.
constexpr bool IsIndexableType(uint8_t type) {
  return type != TypeBlob && type != TypeNone;
}

// Bytes of the field's value in a key image (after its presence byte); 0 for
// types that cannot be indexed.
constexpr int KeyWidth(uint8_t type, uint8_t size) {
  if (!IsIndexableType(type)) return 0;
  if (type == TypeBcd) return kBcdKeyWidth;
  return PhysicalSize(type, size);
}

}  // namespace strata
