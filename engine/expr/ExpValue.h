// Reading and writing the values held in TExpToken nodes, by type family,
// and converting a value to another type (CAST and constant binding).
//
// Numbers are read exactly in their own width; BCD values go through the
// 64-bit currency count of ten-thousandths. A conversion never reads past the
// source's value or writes past the target's declared size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/FieldTypes.h"
#include "engine/expr/ExpToken.h"

namespace strata {

constexpr bool IsIntegerType(uint8_t type) {
  return type == TypeSmallInt || type == TypeInteger || type == TypeWord || type == TypeLargeInt;
}
constexpr bool IsNumericType(uint8_t type) {
  return IsIntegerType(type) || type == TypeFloat || type == TypeBcd;
}
constexpr bool IsDateTimeType(uint8_t type) {
  return type == TypeDate || type == TypeTime || type == TypeTimestamp;
}
constexpr bool IsBytesType(uint8_t type) {
  return type == TypeBytes || type == TypeVarBytes;
}
constexpr bool IsMemo(uint8_t type, uint8_t sub_type) {
  return type == TypeBlob && sub_type == SubMemo;
}
// Strings and memos: zero-terminated text.
constexpr bool IsTextType(uint8_t type, uint8_t sub_type) {
  return type == TypeString || IsMemo(type, sub_type);
}
inline bool IsText(const TExpToken& node) {
  return IsTextType(node.DataType, node.SubType);
}

// The value as a 64-bit integer (booleans, integers, words, dates, times;
// floats and BCD truncated toward zero).
int64_t IntegerValue(const TExpToken& node);
// The value as a double (numbers, dates as day numbers, timestamps).
double DoubleValue(const TExpToken& node);
// The value as a currency count (numbers; floats rounded to 4 places).
int64_t CurrencyValue(const TExpToken& node);
// The value as a timestamp double (dates at midnight, times on day 0).
double TimestampOf(const TExpToken& node);

// The longest text or BLOB value an expression computes (concatenation,
// REPLACE). Values read from records are not bounded by it; a computed one
// beyond it raises STRATA_OSENOMEM, so that a short text such as nested
// REPLACE calls can neither exhaust memory nor overflow the 32-bit value size.
inline constexpr size_t kMaxComputedValueSize = size_t{64} << 20;
// Raises STRATA_OSENOMEM when size exceeds kMaxComputedValueSize.
void CheckComputedValueSize(size_t size);

// Whether d, truncated toward zero, is a 32-bit integer; then stores it in
// value. NaN, infinities and numbers beyond the range give false.
bool TruncatedInt32(double d, int32_t& value);

// Stores an integer in the node's own integer type (wrapping to its width).
void PutInteger(TExpToken& node, int64_t value);
// Stores a currency count as the node's BCD image with the node's scale.
void PutCurrency(TExpToken& node, int64_t currency);
// Stores a number in the node's numeric type (integer, float or BCD).
void PutNumber(TExpToken& node, double value);

// Converts source into target, whose type, subtype, size and scale are set:
// the target receives the value or, when the conversion fails (a text that
// does not parse, a number out of the target's range), NULL. A NULL source
// gives NULL.
void ConvertValue(const TExpToken& source, TExpToken& target);

}  // namespace strata
