/*
 * Reads, writes and converts the values held in expression token nodes. The readers IntegerValue,
 * DoubleValue, CurrencyValue and TimestampOf turn a node of any type into one numeric form. The
 * writers PutInteger, PutCurrency and PutNumber store a number in the node's own type, and BCD
 * goes through a decimal text of the 64-bit currency count. ConvertValue picks one route for each
 * pair of source and target: to text, as raw leading bytes, parsed from text, or through the
 * readers and writers. A failed conversion leaves the target NULL instead of raising.
 */
#include "engine/expr/ExpValue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "engine/NewRecord.h"
#include "engine/base/EngineError.h"
#include "engine/files/IndexKey.h"
#include "engine/lang/TextForms.h"

namespace strata {

namespace {

constexpr int kCurrencyPlaces = 4;
// Day number of the day a time value is taken on (1899-12-30).
constexpr double kTimeBaseDay = kDateDelta;
// Widest decimal text of a currency count: sign, 19 digits, point.
constexpr size_t kCurrencyTextSize = 32;

// Whether d lies within the range of the integer type T once truncated.
template <typename T>
bool FitsInteger(double d) {
  // The bounds are open and widened by one because truncation is meant. For int16, -32768.9 and
  // 32767.9 fit, while -32769.0 and 32768.0 do not; NaN and infinities fail isfinite.
  return std::isfinite(d) && d > static_cast<double>(std::numeric_limits<T>::min()) - 1.0 &&
         d < static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
}

// Types other than the three listed are checked against the int64 range.
bool IntegerTargetFits(uint8_t type, double d) {
  switch (type) {
    case TypeSmallInt:
      return FitsInteger<int16_t>(d);
    case TypeWord:
      return FitsInteger<uint16_t>(d);
    case TypeInteger:
      return FitsInteger<int32_t>(d);
    default:
      // 2^63 is the first double beyond int64.
      return std::isfinite(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0;
  }
}

// Decimal text of a currency count with the given number of places (0..4),
// rounded half away from zero; "." as the decimal separator.
std::string CurrencyText(int64_t currency, int places) {
  // A scale outside 0..4 prints with the nearest of those place counts.
  places = std::clamp(places, 0, kCurrencyPlaces);
  const bool negative = currency < 0;
  // Magnitude in unsigned arithmetic: the most negative count has no positive twin.
  uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(currency) : static_cast<uint64_t>(currency);
  // The divisor drops the unprinted places. With currency 123456 and places 2, the divisor is 100,
  // magnitude becomes (123456 + 50) / 100 = 1235, and the text is "12.35".
  uint64_t divisor = 1;
  for (int i = places; i < kCurrencyPlaces; ++i) divisor *= 10;
  magnitude = divisor > 1 ? (magnitude + divisor / 2) / divisor : magnitude;
  uint64_t unit = 1;
  for (int i = 0; i < places; ++i) unit *= 10;
  char text[kCurrencyTextSize];
  int n = 0;
  if (places > 0) {
    // The sign is left out when rounding reached zero, so -5 at 0 places prints "0", not "-0".
    n = std::snprintf(text, sizeof text, "%s%llu.%0*llu", negative && magnitude ? "-" : "",
                      static_cast<unsigned long long>(magnitude / unit), places,
                      static_cast<unsigned long long>(magnitude % unit));
  } else {
    n = std::snprintf(text, sizeof text, "%s%llu", negative && magnitude ? "-" : "",
                      static_cast<unsigned long long>(magnitude));
  }
  return std::string(text, static_cast<size_t>(std::max(n, 0)));
}

bool CurrencyFromDouble(double d, int64_t& currency) {
  const double scaled = std::round(d * static_cast<double>(kCurrencyScale));
  if (!IntegerTargetFits(TypeLargeInt, scaled)) return false;
  currency = static_cast<int64_t>(scaled);
  return true;
}

void PutText(TExpToken& target, std::string_view text) {
  // A string target holds at most its declared length (size - 1).
  if (target.DataType == TypeString && target.ValueSize > 0) {
    text = text.substr(0, std::min<size_t>(text.size(), target.ValueSize - 1));
  }
  // The text ends at its first zero byte, because strings and memos are zero-terminated.
  text = text.substr(0, std::min(text.size(), text.find('\0')));
  const uint32_t declared = target.ValueSize;
  target.PutString(text);
  // A string target keeps its declared size when the text is shorter. A BLOB's size becomes the
  // text's length.
  if (target.DataType == TypeString) target.ValueSize = std::max(declared, target.ValueSize);
  if (target.DataType == TypeBlob) target.ValueSize = static_cast<uint32_t>(text.size());
}

// The value as text, for conversions to strings.
std::string ValueText(const TExpToken& source) {
  // Strings, BLOBs and byte types pass their bytes through, and BCD prints with its own scale as
  // the place count. Any type not listed prints the integer IntegerValue reads.
  switch (source.DataType) {
    case TypeString:
      return std::string(source.StrView());
    case TypeBlob:
      return std::string(reinterpret_cast<const char*>(source.Value()), source.ValueSize);
    case TypeDate:
      return FormatEngineDate(source.Get<int32_t>());
    case TypeTime:
      return FormatEngineTime(source.Get<int32_t>(), true);
    case TypeTimestamp:
      return FormatEngineTimestamp(source.Get<double>(), true);
    case TypeBoolean:
      return FormatEngineBoolean(source.Get<uint16_t>() != 0);
    case TypeFloat:
      return FormatEngineFloat(source.Get<double>());
    case TypeBcd:
      return CurrencyText(CurrencyValue(source), source.Scale);
    case TypeBytes:
    case TypeVarBytes:
      return std::string(reinterpret_cast<const char*>(source.Value()), source.ValueSize);
    default:
      return FormatEngineInteger(IntegerValue(source));
  }
}

// The first bytes of the source's in-memory form, at most the target's size.
void PutLeadingBytes(const TExpToken& source, TExpToken& target) {
  uint32_t size = source.ValueSize;
  // A string gives the length of its StrView, not its stored value size.
  if (source.DataType == TypeString) size = static_cast<uint32_t>(source.StrView().size());
  if (target.DataType != TypeBlob && target.ValueSize > 0) size = std::min(size, target.ValueSize);
  const uint32_t declared = target.ValueSize;
  target.ReserveValue(std::max(size, declared) + 1);
  // The buffer is zeroed one byte past the larger size. A source shorter than a fixed-size target
  // therefore leaves the rest of the target zero-filled.
  std::fill_n(target.Value(), std::max(size, declared) + 1, 0);
  target.PutBytes(source.Value(), size);
  // Non-BLOB targets keep their declared size whatever number of bytes was copied.
  if (target.DataType != TypeBlob) target.ValueSize = declared;
}

// Returns false when the parser raises EConvertError, or when an integer exceeds the target's
// width, for example "70000" into a small integer.
bool ConvertFromText(std::string_view text, TExpToken& target) {
  try {
    switch (target.DataType) {
      case TypeDate:
        target.Put<int32_t>(ParseEngineDate(text));
        return true;
      case TypeTime:
        target.Put<int32_t>(ParseEngineTime(text));
        return true;
      case TypeTimestamp:
        target.Put<double>(ParseEngineTimestamp(text));
        return true;
      case TypeBoolean:
        target.Put<uint16_t>(ParseEngineBoolean(text) ? 1 : 0);
        return true;
      case TypeFloat:
        target.Put<double>(ParseEngineFloat(text));
        return true;
      case TypeBcd:
        PutCurrency(target, ParseEngineCurrency(text));
        return true;
      default: {
        // A number the target cannot hold is no value of it.
        const int64_t value = ParseEngineInteger(text);
        if (!IntegerTargetFits(target.DataType, static_cast<double>(value))) return false;
        PutInteger(target, value);
        return true;
      }
    }
  } catch (const EConvertError&) {
    return false;
  }
}

}  // namespace

// Each type is read in its own stored width, so a word of 65535 reads 65535, not -1. Floats and
// timestamps beyond int64, NaN among them, read as 0, as do types not listed.
int64_t IntegerValue(const TExpToken& node) {
  switch (node.DataType) {
    case TypeBoolean:
    case TypeWord:
      return node.Get<uint16_t>();
    case TypeSmallInt:
      return node.Get<int16_t>();
    case TypeInteger:
    case TypeDate:
    case TypeTime:
      return node.Get<int32_t>();
    case TypeLongWord:
      return node.Get<uint32_t>();
    case TypeLargeInt:
      return node.Get<int64_t>();
    case TypeFloat:
    case TypeTimestamp: {
      const double d = node.Get<double>();
      return IntegerTargetFits(TypeLargeInt, d) ? static_cast<int64_t>(d) : 0;
    }
    case TypeBcd:
      // Integer division truncates toward zero, so a count of -15000 (-1.5) gives -1.
      return CurrencyValue(node) / kCurrencyScale;
    default:
      return 0;
  }
}

void CheckComputedValueSize(size_t size) {
  if (size > kMaxComputedValueSize) RaiseEngineError(STRATA_OSENOMEM);
}

bool TruncatedInt32(double d, int32_t& value) {
  if (!IntegerTargetFits(TypeInteger, d)) return false;
  value = static_cast<int32_t>(d);
  return true;
}

double DoubleValue(const TExpToken& node) {
  switch (node.DataType) {
    case TypeFloat:
    case TypeTimestamp:
      return node.Get<double>();
    case TypeBcd:
      return static_cast<double>(CurrencyValue(node)) / static_cast<double>(kCurrencyScale);
    default:
      return static_cast<double>(IntegerValue(node));
  }
}

int64_t CurrencyValue(const TExpToken& node) {
  switch (node.DataType) {
    case TypeBcd:
      return BcdToCurrency(node.Value());
    // A float beyond the int64 count, or NaN, reads as 0.
    case TypeFloat: {
      int64_t currency = 0;
      return CurrencyFromDouble(node.Get<double>(), currency) ? currency : 0;
    }
    default:
      // Integers wrap like the rest of integer arithmetic.
      return static_cast<int64_t>(static_cast<uint64_t>(IntegerValue(node)) *
                                  static_cast<uint64_t>(kCurrencyScale));
  }
}

// A time is returned as its raw count, and unlisted types fall back to DoubleValue.
double TimestampOf(const TExpToken& node) {
  switch (node.DataType) {
    case TypeTimestamp:
      return node.Get<double>();
    case TypeDate:
      return MakeEngineTimestamp(node.Get<int32_t>(), 0);
    case TypeTime:
      return node.Get<int32_t>();
    default:
      return DoubleValue(node);
  }
}

void PutInteger(TExpToken& node, int64_t value) {
  switch (node.DataType) {
    case TypeSmallInt:
      node.Put(static_cast<int16_t>(value));
      break;
    case TypeWord:
      node.Put(static_cast<uint16_t>(value));
      break;
    // Booleans store 1 for any nonzero value, so 256 stores 1 where a word would wrap it to 0.
    case TypeBoolean:
      node.Put<uint16_t>(value != 0 ? 1 : 0);
      break;
    case TypeLargeInt:
      node.Put(value);
      break;
    case TypeFloat:
    case TypeTimestamp:
      node.Put(static_cast<double>(value));
      break;
    case TypeBcd:
      PutCurrency(node, static_cast<int64_t>(static_cast<uint64_t>(value) *
                                             static_cast<uint64_t>(kCurrencyScale)));
      break;
    // Integer, long word, date, time and any other unlisted type keep the low 32 bits.
    default:
      node.Put(static_cast<int32_t>(value));
      break;
  }
}

// The count is rounded to the node's scale as text and encoded into a zeroed image. When
// EncodeBcdText reports failure, the node becomes NULL instead.
void PutCurrency(TExpToken& node, int64_t currency) {
  node.ReserveValue(kBcdStoredSize);
  std::fill_n(node.Value(), kBcdStoredSize, 0);
  if (!EncodeBcdText(CurrencyText(currency, node.Scale), node.Scale, node.Value())) {
    node.SetNull();
    return;
  }
  node.IsNull = false;
}

// Values out of range become NULL instead of wrapping, for example 1e10 into an integer target or
// 1e300 into BCD. Integer targets get the value truncated toward zero by the cast.
void PutNumber(TExpToken& node, double value) {
  switch (node.DataType) {
    case TypeFloat:
      node.Put(value);
      break;
    case TypeBcd: {
      int64_t currency = 0;
      if (CurrencyFromDouble(value, currency)) {
        PutCurrency(node, currency);
      } else {
        node.SetNull();
      }
      break;
    }
    default:
      if (IntegerTargetFits(node.DataType, value)) {
        PutInteger(node, static_cast<int64_t>(value));
      } else {
        node.SetNull();
      }
      break;
  }
}

// The order of the routes decides the outcome. String targets, and BLOB targets from non-byte
// sources, come first and take the text that ValueText gives. Next, any BLOB or byte side copies
// raw bytes. Only then are string sources parsed, and all remaining pairs go through the numeric
// readers.
void ConvertValue(const TExpToken& source, TExpToken& target) {
  if (source.IsNull) {
    target.SetNull();
    return;
  }
  // Cleared here so every route starts non-NULL; a failing route calls SetNull afterwards.
  target.IsNull = false;
  const uint8_t from = source.DataType;
  const uint8_t to = target.DataType;
  if (to == TypeString || (to == TypeBlob && from != TypeBlob && !IsBytesType(from))) {
    // A timestamp that no date and time stand for (a damaged record) has no
    // text: the conversion fails.
    try {
      PutText(target, ValueText(source));
    } catch (const EConvertError&) {
      target.SetNull();
    }
    return;
  }
  if (to == TypeBlob || IsBytesType(to) || IsBytesType(from) || from == TypeBlob) {
    PutLeadingBytes(source, target);
    return;
  }
  if (from == TypeString) {
    if (!ConvertFromText(source.StrView(), target)) target.SetNull();
    return;
  }
  switch (to) {
    case TypeDate:
    case TypeTime:
      if (from == TypeTimestamp) {
        // A timestamp gives its date or its time of day.
        TEngineDate date = 0;
        TEngineTime time = 0;
        if (!SplitEngineTimestamp(source.Get<double>(), date, time)) return target.SetNull();
        target.Put<int32_t>(to == TypeDate ? date : time);
      } else {
        target.Put<int32_t>(static_cast<int32_t>(IntegerValue(source)));
      }
      return;
    case TypeTimestamp:
      if (from == TypeTime) {
        target.Put(
            MakeEngineTimestamp(static_cast<TEngineDate>(kTimeBaseDay), source.Get<int32_t>()));
      } else {
        target.Put(TimestampOf(source));
      }
      return;
    case TypeBoolean:
      // BCD and float sources test their own value, so 0.5 is true. IntegerValue would truncate it
      // to 0, which is false.
      target.Put<uint16_t>(from == TypeBcd ? CurrencyValue(source) != 0
                                           : (from == TypeFloat ? source.Get<double>() != 0
                                                                : IntegerValue(source) != 0));
      return;
    case TypeFloat:
      target.Put(DoubleValue(source));
      return;
    case TypeBcd:
      // Float sources round to the nearest count and become NULL beyond int64. Other sources go
      // through CurrencyValue.
      if (from == TypeFloat) {
        PutNumber(target, source.Get<double>());
      } else {
        PutCurrency(target, CurrencyValue(source));
      }
      return;
    default:
      // Floats and timestamps truncate toward zero and become NULL outside the target's range: 3.9
      // gives 3, and 1e12 into an integer gives NULL. Other sources wrap to the target's width.
      if (from == TypeFloat || from == TypeTimestamp) {
        PutNumber(target, std::trunc(source.Get<double>()));
      } else {
        PutInteger(target, IntegerValue(source));
      }
      return;
  }
}

}  // namespace strata
