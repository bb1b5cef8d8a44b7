/*
 * Converts a field's value between the stored bytes in its dataset's record buffer and the typed
 * getters and setters of TField. Every getter goes through Read, which asks the dataset for the
 * field's bytes and decodes them by engine type into a TValue variant; the getter then converts
 * that variant with ToInteger, ToFloat or TextOf. Every setter wraps its argument in a TValue and
 * goes through Write. Write sends BLOBs to the dataset's SetBlobData; it encodes every other value
 * with Encode into a zeroed local buffer, which SetFieldData then stores. Values that cannot be
 * converted raise EDatabaseError through InvalidValue.
 */
#include "components/Field.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "components/DataSet.h"
#include "components/DatabaseError.h"
#include "components/ValueText.h"
#include "engine/base/PathText.h"
#include "engine/files/Codec.h"

namespace strata {

namespace {

// Every decode and encode uses one buffer of this size, so the stored form of any field must fit
// in kMaxStoredValueSize bytes.
constexpr size_t kValueBufferSize = kMaxStoredValueSize;
using TValueBuffer = std::array<uint8_t, kValueBufferSize>;

// These are the only texts accepted as booleans, compared without regard to case, by AsBoolean and
// by Encode. TextOf produces them, so a boolean written as text reads back the same.
constexpr std::string_view kTrueText = "True";
constexpr std::string_view kFalseText = "False";

struct TIntegerRange {
  int64_t Min;
  int64_t Max;
};

// The range of an integer type, or nothing for types that are not integers.
std::optional<TIntegerRange> IntegerRange(uint8_t type) {
  switch (type) {
    case TypeSmallInt:
      return TIntegerRange{std::numeric_limits<int16_t>::min(),
                           std::numeric_limits<int16_t>::max()};
    case TypeWord:
      // Unsigned types have 0 as their minimum, so a negative value fails the range check instead
      // of wrapping.
      return TIntegerRange{0, std::numeric_limits<uint16_t>::max()};
    case TypeInteger:
      return TIntegerRange{std::numeric_limits<int32_t>::min(),
                           std::numeric_limits<int32_t>::max()};
    case TypeLongWord:
      return TIntegerRange{0, std::numeric_limits<uint32_t>::max()};
    case TypeLargeInt:
    case kEngineTypeLargeIntAlt:
      return TIntegerRange{std::numeric_limits<int64_t>::min(),
                           std::numeric_limits<int64_t>::max()};
    default:
      return std::nullopt;
  }
}

}  // namespace

// ReadOnly is derived from the definition only here; afterwards it is a plain public member that
// callers can change.
TField::TField(TDataSet& dataset, TDataFieldDef def) : dataset_(dataset), def_(std::move(def)) {
  ReadOnly = def_.DataType == ftAutoInc || def_.Computed;
  DisplayLabel = def_.Name;
}

std::optional<TField::TValue> TField::Read() const {
  TValueBuffer buffer{};
  // GetFieldData returns false for a null field or when there is no record, and the contents of
  // the buffer are then ignored.
  if (!dataset_.GetFieldData(*this, buffer.data())) return std::nullopt;
  const uint8_t* p = buffer.data();
  const uint8_t type = def_.Descriptor.DataType;
  switch (type) {
    case TypeString: {
      // Text is read up to its first zero byte, but at most PhysicalSize bytes and never the
      // buffer's last byte. For example, PhysicalSize 10 holding "abc" and zeros gives "abc".
      const size_t limit = std::min<size_t>(def_.Descriptor.PhysicalSize, kValueBufferSize - 1);
      return TValue(std::string(reinterpret_cast<const char*>(p),
                                strnlen(reinterpret_cast<const char*>(p), limit)));
    }
    case TypeDate:
      return TValue(DateFromStored(DecodeI32LE(p)));
    case TypeTime:
      return TValue(TimeFromStored(DecodeI32LE(p)));
    case TypeTimestamp:
      return TValue(TimestampFromStored(DecodeF64LE(p)));
    // BLOB bytes are not taken from the record buffer; the dataset fetches them separately, once
    // GetFieldData has reported the field as not null.
    case TypeBlob:
      return TValue(dataset_.GetBlobData(*this));
    // A boolean is stored as a 16-bit integer, and any non-zero value reads as true, which matches
    // the 1 or 0 that Encode writes.
    case TypeBoolean:
      return TValue(DecodeI16LE(p) != 0);
    case TypeSmallInt:
      return TValue(int64_t{DecodeI16LE(p)});
    case TypeWord:
      return TValue(int64_t{DecodeU16LE(p)});
    case TypeInteger:
      return TValue(int64_t{DecodeI32LE(p)});
    case TypeLongWord:
      return TValue(int64_t{DecodeU32LE(p)});
    case TypeLargeInt:
    case kEngineTypeLargeIntAlt:
      return TValue(DecodeI64LE(p));
    case TypeFloat:
      return TValue(DecodeF64LE(p));
    case TypeBcd:
      return TValue(BcdToDouble(p));
    // Other types come back as raw bytes, PhysicalSize of them capped to the buffer size, zero
    // bytes included.
    default: {
      const size_t size = std::min<size_t>(def_.Descriptor.PhysicalSize, kValueBufferSize);
      return TValue(std::string(reinterpret_cast<const char*>(p), size));
    }
  }
}

// Decodes nothing; the result depends only on whether the dataset reports the field as present.
bool TField::IsNull() const {
  TValueBuffer buffer{};
  return !dataset_.GetFieldData(*this, buffer.data());
}

std::string TField::AsString() const {
  const std::optional<TValue> value = Read();
  if (!value) return {};
  // Only doubles need the field type to be formatted. A date, time or timestamp double is printed
  // as such, while a float or BCD double falls through to FloatToText, as in TextOf.
  const auto* date_time = std::get_if<double>(&*value);
  if (date_time == nullptr) return TextOf(*value);
  const double real = *date_time;
  switch (def_.Descriptor.DataType) {
    case TypeDate:
      return DateTimeToText(real, true, false);
    case TypeTime:
      return DateTimeToText(real, false, true);
    case TypeTimestamp:
      return DateTimeToText(real, true, true);
    default:
      return FloatToText(real);
  }
}

int64_t TField::ToInteger(const TValue& value) const {
  if (const auto* number = std::get_if<int64_t>(&value)) return *number;
  if (const auto* flag = std::get_if<bool>(&value)) return *flag ? 1 : 0;
  if (const auto* real = std::get_if<double>(&value)) {
    // Doubles that are not finite, or whose magnitude reaches 9.2e18, give 0 instead of being
    // rounded, which keeps llround within int64_t. For example, 2.5 gives 3 and 1e19 gives 0.
    constexpr double kLimit = 9.2e18;
    return std::isfinite(*real) && std::fabs(*real) < kLimit ? std::llround(*real) : 0;
  }
  const std::string& text = std::get<std::string>(value);
  int64_t number = 0;
  if (!TextToInteger(text, number)) InvalidValue(text);
  return number;
}

double TField::ToFloat(const TValue& value) const {
  if (const auto* number = std::get_if<int64_t>(&value)) return static_cast<double>(*number);
  if (const auto* flag = std::get_if<bool>(&value)) return *flag ? 1 : 0;
  if (const auto* real = std::get_if<double>(&value)) return *real;
  // Text must parse as a number, so "True" raises here; AsBoolean checks for the boolean words
  // before it reaches this point.
  const std::string& text = std::get<std::string>(value);
  double real = 0;
  if (!TextToFloat(text, real)) InvalidValue(text);
  return real;
}

int32_t TField::AsInteger() const {
  return static_cast<int32_t>(AsLargeInt());
}

int64_t TField::AsLargeInt() const {
  const std::optional<TValue> value = Read();
  // A null field gives 0 without any conversion, so conversion errors arise only from values that
  // are present.
  return value ? ToInteger(*value) : 0;
}

double TField::AsFloat() const {
  const std::optional<TValue> value = Read();
  return value ? ToFloat(*value) : 0.0;
}

// Read produces doubles for date, time and timestamp fields, so this is AsFloat; for other numeric
// types it returns the plain number.
double TField::AsDateTime() const {
  return AsFloat();
}

bool TField::AsBoolean() const {
  const std::optional<TValue> value = Read();
  if (!value) return false;
  // Text is accepted only as True or False, in any case, and other text raises. Numbers are true
  // when non-zero: for example, 0.0 is false and -3 is true.
  if (const auto* text = std::get_if<std::string>(&*value)) {
    if (SameTextIgnoringCase(*text, kTrueText)) return true;
    if (SameTextIgnoringCase(*text, kFalseText)) return false;
    InvalidValue(*text);
  }
  return ToFloat(*value) != 0;
}

std::string TField::TextOf(const TValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* flag = std::get_if<bool>(&value)) {
    return std::string(*flag ? kTrueText : kFalseText);
  }
  if (const auto* number = std::get_if<int64_t>(&value)) return std::to_string(*number);
  return FloatToText(std::get<double>(value));
}

// The message holds the rejected text and the field's name; no component name is added, because no
// component is passed.
void TField::InvalidValue(std::string_view text) const {
  DatabaseError(FormatText(texts::kInvalidValue, {text, def_.Name}));
}

void TField::Encode(const TValue& value, uint8_t* out) const {
  const uint8_t type = def_.Descriptor.DataType;
  // Integer types are handled here and never reach the switch below. For example, 40000 for a
  // TypeSmallInt field raises "…allowed range is -32768 to 32767", and -1 fails for TypeWord.
  if (const std::optional<TIntegerRange> range = IntegerRange(type)) {
    const int64_t number = ToInteger(value);
    if (number < range->Min || number > range->Max) {
      DatabaseError(FormatText(texts::kValueOutOfRange,
                               {std::to_string(number), def_.Name, std::to_string(range->Min),
                                std::to_string(range->Max)}));
    }
    EncodeI64LE(out, number);  // little-endian: the low bytes are the narrow forms
    return;
  }
  switch (type) {
    case TypeString: {
      const std::string text = TextOf(value);
      // Text longer than the field's Size is cut to Size characters without an error, and a zero
      // byte follows, so out needs Size + 1 bytes. For example, Size 5 and "abcdefg" store "abcde"
      // and a zero.
      const size_t length = std::min<size_t>(text.size(), def_.Descriptor.Size);
      std::memcpy(out, text.data(), length);
      out[length] = 0;
      return;
    }
    case TypeDate:
    case TypeTime:
    case TypeTimestamp: {
      double date_time = 0;
      // Text is parsed with a date part unless the type is TypeTime, and with a time part unless
      // it is TypeDate, so a timestamp needs both. Other kinds of value are taken as date-time
      // doubles.
      if (const auto* text = std::get_if<std::string>(&value)) {
        if (!TextToDateTime(*text, type != TypeTime, type != TypeDate, date_time)) {
          InvalidValue(*text);
        }
      } else {
        date_time = ToFloat(value);
      }
      if (type == TypeDate) {
        EncodeI32LE(out, DateToStored(date_time));
      } else if (type == TypeTime) {
        EncodeI32LE(out, TimeToStored(date_time));
      } else {
        EncodeF64LE(out, TimestampToStored(date_time));
      }
      return;
    }
    case TypeBoolean: {
      bool flag = false;
      if (const auto* text = std::get_if<std::string>(&value)) {
        if (SameTextIgnoringCase(*text, kTrueText)) {
          flag = true;
        } else if (!SameTextIgnoringCase(*text, kFalseText)) {
          InvalidValue(*text);
        }
      } else {
        // Text other than True or False has already raised above; values that are not text store
        // true when they are non-zero.
        flag = ToFloat(value) != 0;
      }
      EncodeI16LE(out, flag ? 1 : 0);
      return;
    }
    case TypeFloat:
      EncodeF64LE(out, ToFloat(value));
      return;
    case TypeBcd: {
      const double real = ToFloat(value);
      // DoubleToBcd stores the value with the field's decimals; when it reports failure, the value
      // is refused and its float text is shown.
      if (!DoubleToBcd(real, def_.Descriptor.Decimals, out)) InvalidValue(FloatToText(real));
      return;
    }
    default: {
      // Raw bytes: the text's bytes, zero-filled to the field's size.
      std::string bytes;
      // Values that are not text leave bytes empty, so they store all zeros.
      if (const auto* text = std::get_if<std::string>(&value)) bytes = *text;
      const size_t size = std::min<size_t>(def_.Descriptor.PhysicalSize, kValueBufferSize);
      std::memset(out, 0, size);
      std::memcpy(out, bytes.data(), std::min(size, bytes.size()));
      return;
    }
  }
}

void TField::Write(const std::optional<TValue>& value) {
  // BLOBs never pass through Encode or SetFieldData: null becomes empty bytes for SetBlobData, and
  // any other value becomes its TextOf bytes.
  if (IsBlob()) {
    dataset_.SetBlobData(*this, value ? TextOf(*value) : std::string());
    return;
  }
  if (!value) {
    dataset_.SetFieldData(*this, nullptr);
    return;
  }
  // The buffer is zeroed so that bytes Encode does not write, such as those after a text's
  // terminator, are stored as zeros.
  TValueBuffer buffer{};
  Encode(*value, buffer.data());
  dataset_.SetFieldData(*this, buffer.data());
}

void TField::SetAsString(std::string_view value) {
  // The engine keeps an empty text as null; other types have no empty value.
  if (value.empty()) {
    Write(std::nullopt);
    return;
  }
  Write(TValue(std::string(value)));
}

void TField::SetAsInteger(int32_t value) {
  // Every integer setter reaches Encode as an int64_t, and the field's own range is checked there.
  Write(TValue(int64_t{value}));
}

void TField::SetAsLargeInt(int64_t value) {
  Write(TValue(value));
}

void TField::SetAsFloat(double value) {
  Write(TValue(value));
}

void TField::SetAsBoolean(bool value) {
  Write(TValue(value));
}

// A date-time arrives as a plain double; Encode converts it for date and time fields, and rounds
// or stores it as a number for numeric fields.
void TField::SetAsDateTime(double value) {
  Write(TValue(value));
}

// Stores null for ordinary fields and empty bytes for BLOBs, just as SetAsString does with empty
// text.
void TField::Clear() {
  Write(std::nullopt);
}

}  // namespace strata
