/*
 * Turns table records into order-preserving index key images and derives an index's key length and
 * comparison layout from its field list. BuildKeyImage, IndexKeyLength and MakeKeyLayout walk the
 * same fields through IndexField with the same KeyWidth, so segment boundaries agree between
 * image, length and layout. BcdToCurrency and EncodeRowIdSuffix supply the BCD value and the
 * row-id tail.
 */
#include "engine/files/IndexKey.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "engine/files/Codec.h"
#include "engine/lang/Language.h"

namespace strata {

namespace {

constexpr uint16_t kTop16 = 0x8000;
constexpr uint32_t kTop32 = 0x80000000u;
constexpr uint64_t kTop64 = 0x8000000000000000ull;
constexpr int kCurrencyDecimals = 4;

// Non-negative doubles only gain the top bit, so they sort above every negative in their own
// order. Negatives are fully inverted, so a larger magnitude gives smaller bytes and -2.0 sorts
// below -1.0. Both zeros take the >= branch and yield the same image.
void EncodeDouble(double v, uint8_t* out) {
  uint64_t bits = std::bit_cast<uint64_t>(v);
  bits = v >= 0 ? (bits | kTop64) : ~bits;
  EncodeU64BE(out, bits);
}

}  // namespace

const TFieldDescriptor* IndexField(const TKeyContext& context, uint16_t field_number) {
  // Field numbers are 1-based. Zero, numbers past the last field, and a context without fields all
  // give nullptr.
  if (!context.Fields || field_number == 0 || field_number > context.Fields->size()) {
    return nullptr;
  }
  return &(*context.Fields)[field_number - 1];
}

int IndexKeyLength(const TKeyContext& context, const TIndexDescriptor& index) {
  int total = 0;
  const int count = std::min<int>(index.FieldCount, kMaxIndexFields);
  for (int i = 0; i < count; ++i) {
    const TFieldDescriptor* f = IndexField(context, index.FieldNumbers[i]);
    // A missing or non-indexable field makes the whole result -1 rather than a partial sum. The +
    // 1 is the presence byte, so key widths 4 and 8 sum to 14.
    if (!f || !IsIndexableType(f->DataType)) return -1;
    total += KeyWidth(f->DataType, f->Size) + 1;
  }
  return KeyLengthFromFields(total, index.Unique);
}

TIndexKeyLayout MakeKeyLayout(const TKeyContext& context, const TIndexDescriptor& index, int slot) {
  TIndexKeyLayout layout;
  layout.Slot = slot;
  layout.KeyLength = index.KeyLength;
  layout.Descending = index.Descending;
  layout.Unique = index.Unique;
  layout.NoCount = index.NoCount;
  layout.Compression = index.Compression;
  layout.LanguageId = context.LanguageId;
  layout.SortId = context.SortId;
  const int count = std::min<int>(index.FieldCount, kMaxIndexFields);
  for (int i = 0; i < count; ++i) {
    const TFieldDescriptor* f = IndexField(context, index.FieldNumbers[i]);
    // Unlike IndexKeyLength, a missing field ends the segment list instead of failing, and the
    // layout keeps the segments found so far.
    if (!f) break;
    TKeySegment seg;
    seg.Width = static_cast<uint16_t>(KeyWidth(f->DataType, f->Size));
    seg.IsString = IsStringType(f->DataType);
    seg.Descending = index.DescendingFields[i] != 0;
    layout.Segments.push_back(seg);
  }
  return layout;
}

void EncodeRowIdSuffix(int32_t row_id, uint8_t* out) {
  // Flipping the sign bit maps signed order onto unsigned byte order: -1 becomes 7F FF FF FF and 0
  // becomes 80 00 00 00.
  EncodeU32BE(out, static_cast<uint32_t>(row_id) ^ kTop32);
}

int64_t BcdToCurrency(const uint8_t* bcd) {
  const int precision = std::min<int>(bcd[kBcdPrecisionOffset], kBcdMaxDigits);
  const int places = bcd[kBcdSignPlacesOffset] & kBcdPlacesMask;
  const bool negative = (bcd[kBcdSignPlacesOffset] & kBcdSignBit) != 0;
  // Digits beyond what a 64-bit count can hold saturate.
  constexpr __int128 kLimit = static_cast<__int128>(std::numeric_limits<int64_t>::max()) * 100000;
  __int128 n = 0;
  bool saturated = false;
  int scale = 0;  // fraction digits held in n
  // Digits are packed two per byte, high nibble first, and nibbles above 9 read as 9. With
  // precision 7, places 6 and digits 1234567 (1.234567), the loop stops at the seventh digit
  // (exponent -6), leaving n = 123456 with scale 5.
  for (int i = 0; i < precision; ++i) {
    // Decimal exponent of this digit; one digit below the fourth place is
    // kept for rounding, the rest cannot change the result.
    const int exponent = (precision - 1 - i) - places;
    if (exponent < -(kCurrencyDecimals + 1)) break;
    const uint8_t byte = bcd[kBcdDigitsOffset + i / 2];
    const int digit = std::min(9, (i % 2 == 0) ? byte >> 4 : byte & 0x0F);
    // Checked before the next multiply. Once n passes this limit, padding and at most one division
    // by 10 cannot bring it back into the 64-bit range, and n * 10 still fits in 128 bits.
    if (n > kLimit) {
      saturated = true;
      break;
    }
    n = n * 10 + digit;
    scale = std::max(0, -exponent);
  }
  for (; scale < kCurrencyDecimals; ++scale) n *= 10;
  // Continuing the example, 123456 becomes (123456 + 5) / 10 = 12346, meaning 1.2346. With places
  // 3 and digits 12345, n is instead padded once, from 12345 to 123450.
  if (scale > kCurrencyDecimals) n = (n + 5) / 10;  // half away from zero on the magnitude
  if (saturated || n > std::numeric_limits<int64_t>::max()) {
    return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  const auto v = static_cast<int64_t>(n);
  return negative ? -v : v;
}

void BuildKeyImage(const TKeyContext& context, const TIndexDescriptor& index, const uint8_t* record,
                   size_t record_size, uint8_t* key) {
  const size_t k = index.KeyLength;
  // Zero filling makes a null field's segment all zeros and pads strings and any bytes after the
  // last segment.
  std::memset(key, 0, k);
  size_t pos = 0;
  const int count = std::min<int>(index.FieldCount, kMaxIndexFields);
  for (int i = 0; i < count; ++i) {
    const TFieldDescriptor* f = IndexField(context, index.FieldNumbers[i]);
    if (!f) break;
    const size_t width = static_cast<size_t>(KeyWidth(f->DataType, f->Size));
    if (pos + 1 + width > k) break;  // a key length that disagrees with the fields
    uint8_t* seg = key + pos;
    uint8_t* value = seg + 1;
    const uint8_t* stored = nullptr;
    bool present = false;
    // An auto-increment field takes its value from the row id in the record header, not from a
    // field area.
    if (f->IsAutoIncField()) {
      if (record_size >= static_cast<size_t>(kRecordHeaderSize)) {
        stored = record + kRecordOffRowId;
        present = true;
      }
    } else if (FieldAreaEndsWithin(*f, record_size)) {
      present = record[f->Offset] != kFieldNull;
      stored = record + FieldValueOffset(*f);
    }
    if (present) {
      seg[0] = 1;
      switch (f->DataType) {
        case TypeDate:
        case TypeInteger:
        case TypeTime:
          EncodeU32BE(value, DecodeU32LE(stored) ^ kTop32);
          break;
        case TypeSmallInt:
          EncodeU16BE(value, DecodeU16LE(stored) ^ kTop16);
          break;
        case TypeBoolean:
        case TypeWord:
          EncodeU16BE(value, DecodeU16LE(stored));
          break;
        case TypeFloat:
        case TypeTimestamp:
          EncodeDouble(DecodeF64LE(stored), value);
          break;
        case TypeBcd:
          EncodeU64BE(value, static_cast<uint64_t>(BcdToCurrency(stored)) ^ kTop64);
          break;
        case TypeLargeInt:
          EncodeU64BE(value, static_cast<uint64_t>(DecodeI64LE(stored)) ^ kTop64);
          break;
        case TypeString: {
          // The copy stops at the first zero byte and never exceeds the field size or the key
          // width. The remaining bytes stay zero from the memset.
          const size_t chars = std::min<size_t>(f->Size, width);
          size_t n = 0;
          while (n < chars && stored[n] != 0) ++n;
          std::memcpy(value, stored, n);
          if (index.CaseInsensitive) {
            LanguageUpperCase(context.LanguageId, context.SortId, value, n);
          }
          break;
        }
        default:
          std::memcpy(value, stored, std::min<size_t>(f->PhysicalSize, width));
          break;
      }
    }
    // Only the byte-comparing case (language 0, ascending index) inverts here. Descending indexes
    // and language comparisons reverse the order inside the comparison instead.
    if (context.LanguageId == 0 && !index.Descending && index.DescendingFields[i] != 0) {
      const size_t inverted = 1 + (IsStringType(f->DataType) ? f->Size : width);
      for (size_t b = 0; b < inverted; ++b) seg[b] = static_cast<uint8_t>(~seg[b]);
    }
    pos += 1 + width;
  }
  // The suffix overwrites the last kRowIdSuffixSize bytes, so records with equal field values
  // still order by row id. A record shorter than its header gets no suffix.
  if (!index.Unique && k >= static_cast<size_t>(kRowIdSuffixSize) &&
      record_size >= static_cast<size_t>(kRecordHeaderSize)) {
    EncodeRowIdSuffix(DecodeI32LE(record + kRecordOffRowId),
                      key + k - static_cast<size_t>(kRowIdSuffixSize));
  }
}

void BuildSysDeletedKey(const uint8_t* record, uint8_t* key) {
  key[0] = record[kRecordOffStatus];
  EncodeRowIdSuffix(DecodeI32LE(record + kRecordOffRowId), key + 1);
}

}  // namespace strata
