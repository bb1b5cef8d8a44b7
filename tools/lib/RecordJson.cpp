/*
 * Converts between JSON values and the fields of a record image. FieldValue reads a field as JSON:
 * null, numbers, text in UTF-8, dates, times and timestamps in fixed text forms, BCD as decimal
 * text, and other types as a base64 object. SetFieldValue goes the other way, checking each value
 * and throwing ERecordValueError through Refuse. BLOB contents are handled separately by BlobValue
 * and BlobContents, because the cursor stores them. Date and time reading tries the strict
 * fixed-width form first and then the engine's parser; writing produces the strict forms, so
 * dumped values read back. CsvCell renders one JSON value as a CSV cell.
 */
#include "tools/lib/RecordJson.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/NewRecord.h"
#include "engine/lang/Language.h"
#include "engine/lang/TextForms.h"
#include "tools/lib/Base64.h"

namespace strata::tool {

namespace {

// BcdText shows any digit nibble above this value as this value.
constexpr int kLargestDigit = 9;

constexpr const char* kBase64Key = "base64";
constexpr const char* kNaNText = "NaN";
constexpr const char* kInfinityText = "Infinity";
constexpr const char* kNegativeInfinityText = "-Infinity";

// Millisecond units used by TimeText to split a time into hours, minutes, seconds and
// milliseconds.
constexpr int32_t kMSecsPerSecond = 1000;
constexpr int32_t kMSecsPerMinute = 60 * kMSecsPerSecond;
constexpr int32_t kMSecsPerHour = 60 * kMSecsPerMinute;
constexpr int kSecondsPerMinute = 60;
constexpr int kMinutesPerHour = 60;

// "YYYY-MM-DD" and "HH:MM:SS.mmm".
constexpr size_t kDateTextLength = 10;
constexpr size_t kTimeTextLength = 12;

// Every conversion error starts with the field's name, for example: field "Qty": "x" is not an
// integer.
[[noreturn]] void Refuse(const TFieldDescriptor& field, const std::string& what) {
  throw ERecordValueError("field \"" + field.Name + "\": " + what);
}

// Compact text used inside messages; the replace handler keeps invalid UTF-8 from throwing while a
// message is built.
std::string Shown(const TJson& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// A JSON integer (or an integral float) within [low, high].
int64_t IntegerOf(const TFieldDescriptor& field, const TJson& value, int64_t low, int64_t high) {
  int64_t n = 0;
  bool ok = false;
  if (value.is_number_unsigned()) {
    const auto u = value.get<uint64_t>();
    ok = u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    n = static_cast<int64_t>(u);
  } else if (value.is_number_integer()) {
    n = value.get<int64_t>();
    ok = true;
  } else if (value.is_number_float()) {
    // 2^63 is exactly representable; every integral double below it converts.
    constexpr double kLimit = 9223372036854775808.0;
    const auto d = value.get<double>();
    // The upper bound is strict because 2^63 itself does not fit in int64.
    ok = std::isfinite(d) && d == std::trunc(d) && d >= -kLimit && d < kLimit;
    if (ok) n = static_cast<int64_t>(d);
  } else {
    Refuse(field, Shown(value) + " is not an integer");
  }
  if (!ok || n < low || n > high) Refuse(field, Shown(value) + " is out of the field's range");
  return n;
}

// Any JSON number is accepted. Strings are accepted only as the three texts DoubleValue writes, so
// NaN and the infinities read back.
double DoubleOf(const TFieldDescriptor& field, const TJson& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (text == kNaNText) return std::numeric_limits<double>::quiet_NaN();
    if (text == kInfinityText) return std::numeric_limits<double>::infinity();
    if (text == kNegativeInfinityText) return -std::numeric_limits<double>::infinity();
  }
  Refuse(field, Shown(value) + " is not a number");
}

// JSON numbers cannot hold NaN or infinity, so those values become strings.
TJson DoubleValue(double value) {
  if (std::isnan(value)) return kNaNText;
  if (std::isinf(value)) return value < 0 ? kNegativeInfinityText : kInfinityText;
  return value;
}

const std::string& StringOf(const TFieldDescriptor& field, const TJson& value, const char* what) {
  if (!value.is_string()) Refuse(field, Shown(value) + " is not " + what);
  return value.get_ref<const std::string&>();
}

// The value must be an object with exactly one member, "base64", whose string decodes; extra
// members are refused.
std::string BytesOf(const TFieldDescriptor& field, const TJson& value) {
  std::string bytes;
  if (!value.is_object() || value.size() != 1 || !value.contains(kBase64Key) ||
      !value[kBase64Key].is_string() ||
      !DecodeBase64(value[kBase64Key].get_ref<const std::string&>(), bytes)) {
    Refuse(field, Shown(value) + " is not {\"base64\": \"...\"}");
  }
  return bytes;
}

TJson BytesValue(const std::string& bytes) {
  TJson value = TJson::object();
  value[kBase64Key] = EncodeBase64(bytes);
  return value;
}

bool AllDigits(std::string_view text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Expects digits already checked by AllDigits; "0007" gives 7.
int Number(std::string_view text) {
  int n = 0;
  for (const char c : text) n = n * 10 + (c - '0');
  return n;
}

// Dashes must sit at positions 4 and 7 with digits elsewhere; TryEncodeEngineDate then rejects
// impossible values such as month 13.
bool ReadStrictDate(std::string_view text, int32_t& day_number) {
  if (text.size() != kDateTextLength || text[4] != '-' || text[7] != '-') return false;
  if (!AllDigits(text.substr(0, 4)) || !AllDigits(text.substr(5, 2)) ||
      !AllDigits(text.substr(8, 2))) {
    return false;
  }
  return TryEncodeEngineDate(Number(text.substr(0, 4)), Number(text.substr(5, 2)),
                             Number(text.substr(8, 2)), day_number);
}

// The text must be exactly 12 characters with separators at positions 2, 5 and 8;
// TryEncodeEngineTime judges the ranges.
bool ReadStrictTime(std::string_view text, int32_t& milliseconds) {
  if (text.size() != kTimeTextLength || text[2] != ':' || text[5] != ':' || text[8] != '.') {
    return false;
  }
  if (!AllDigits(text.substr(0, 2)) || !AllDigits(text.substr(3, 2)) ||
      !AllDigits(text.substr(6, 2)) || !AllDigits(text.substr(9, 3))) {
    return false;
  }
  return TryEncodeEngineTime(Number(text.substr(0, 2)), Number(text.substr(3, 2)),
                             Number(text.substr(6, 2)), Number(text.substr(9, 3)), milliseconds);
}

}  // namespace

std::string DateText(int32_t day_number) {
  int year = 0;
  int month = 0;
  int day = 0;
  DecodeEngineDate(day_number, year, month, day);
  char text[32];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d", year, month, day);
  return text;
}

// The value is widened before negating, so the sign is handled for every int32. Hours are not
// wrapped, so 3723004 gives "01:02:03.004" and 90000000 gives "25:00:00.000".
std::string TimeText(int32_t milliseconds) {
  int64_t v = milliseconds;
  const char* sign = "";
  if (v < 0) {
    sign = "-";
    v = -v;
  }
  char text[40];
  std::snprintf(text, sizeof(text), "%s%02lld:%02lld:%02lld.%03lld", sign,
                static_cast<long long>(v / kMSecsPerHour),
                static_cast<long long>(v / kMSecsPerMinute % kMinutesPerHour),
                static_cast<long long>(v / kMSecsPerSecond % kSecondsPerMinute),
                static_cast<long long>(v % kMSecsPerSecond));
  return text;
}

// The split is rebuilt and compared with the input, so only values that the text form reproduces
// exactly get one.
std::optional<std::string> TimestampText(double timestamp) {
  TEngineDate date = 0;
  TEngineTime time = 0;
  // A value with a fraction of a millisecond, or outside the calendar, has
  // no exact text form.
  if (!SplitEngineTimestamp(timestamp, date, time) ||
      MakeEngineTimestamp(date, time) != timestamp) {
    return std::nullopt;
  }
  return DateText(date) + " " + TimeText(time);
}

// If the strict form fails, the engine's parser is tried, and its EConvertError means no date.
bool ReadDateText(const std::string& text, int32_t& day_number) {
  if (ReadStrictDate(text, day_number)) return true;
  try {
    day_number = ParseEngineDate(text);
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

bool ReadTimeText(const std::string& text, int32_t& milliseconds) {
  if (ReadStrictTime(text, milliseconds)) return true;
  try {
    milliseconds = ParseEngineTime(text);
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

// The fast path needs the first blank at position 10 and strict forms on both sides; any other
// text goes whole to the engine's parser.
bool ReadTimestampText(const std::string& text, double& timestamp) {
  const size_t blank = text.find(' ');
  int32_t date = 0;
  int32_t time = 0;
  if (blank == kDateTextLength && ReadStrictDate(std::string_view(text).substr(0, blank), date) &&
      ReadStrictTime(std::string_view(text).substr(blank + 1), time)) {
    timestamp = MakeEngineTimestamp(date, time);
    return true;
  }
  try {
    timestamp = ParseEngineTimestamp(text);
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

// Digits are packed two per byte, high nibble first. Zeros are padded in front so that at least
// one whole digit remains, leading zeros are cut down to one, and zero never gets a minus sign.
// Precision 5, 2 places and digits 00123 give whole "001" then "1", fraction "23", so "1.23". One
// digit 5 with 2 places pads to "005" and gives "0.05".
std::string BcdText(const TBcdImage& bcd) {
  const size_t precision =
      std::min<size_t>(bcd[kBcdPrecisionOffset], static_cast<size_t>(kBcdMaxDigits));
  const size_t places = bcd[kBcdSignPlacesOffset] & kBcdPlacesMask;
  const bool negative = (bcd[kBcdSignPlacesOffset] & kBcdSignBit) != 0;
  std::string digits;
  for (size_t i = 0; i < precision; ++i) {
    const uint8_t byte = bcd[kBcdDigitsOffset + i / 2];
    const int digit = i % 2 == 0 ? byte >> 4 : byte & 0x0F;
    digits.push_back(static_cast<char>('0' + std::min(digit, kLargestDigit)));
  }
  if (digits.size() < places + 1) digits.insert(0, places + 1 - digits.size(), '0');
  std::string whole = digits.substr(0, digits.size() - places);
  const std::string fraction = digits.substr(digits.size() - places);
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  std::string text = (negative && !zero ? "-" : "") + whole;
  if (places > 0) text += "." + fraction;
  return text;
}

TRecordJson::TRecordJson(uint16_t language_id, uint16_t sort_id)
    : code_page_(language_id, sort_id), language_id_(language_id), sort_id_(sort_id) {}

// Memo subtypes are text that goes through the code page; every other BLOB is shown as base64.
bool TRecordJson::IsTextBlob(const TFieldDescriptor& field) {
  return field.IsBlobField() && (field.SubType == SubMemo || field.SubType == SubFormattedMemo);
}

// Null is checked before the type. A timestamp without an exact text form is given as its number.
TJson TRecordJson::FieldValue(const TFieldDescriptor& field, const TRecordImage& image) const {
  if (image.IsNull(field)) return nullptr;
  switch (field.DataType) {
    case TypeString:
      return code_page_.ToUtf8(image.GetString(field));
    case TypeDate:
      return DateText(image.GetDate(field));
    case TypeBoolean:
      return image.GetBoolean(field);
    case TypeSmallInt:
      return image.GetSmallInt(field);
    case TypeInteger:
      return image.GetInteger(field);
    case TypeFloat:
      return DoubleValue(image.GetDouble(field));
    case TypeBcd:
      return BcdText(image.GetBcd(field));
    case TypeTime:
      return TimeText(image.GetTime(field));
    case TypeTimestamp: {
      const double value = image.GetDouble(field);
      if (const std::optional<std::string> text = TimestampText(value)) return *text;
      return DoubleValue(value);
    }
    case TypeWord:
      return image.GetWord(field);
    case TypeLongWord:
      return image.GetLongWord(field);
    case TypeLargeInt:
      return image.GetLargeInt(field);
    default:
      // Bytes, varbytes, extended and types without a form of their own.
      return BytesValue(image.GetRaw(field));
  }
}

// Empty contents read as null, and BlobContents turns null into empty, so an empty BLOB and a null
// one look the same.
TJson TRecordJson::BlobValue(const TFieldDescriptor& field, const std::string& contents) const {
  if (contents.empty()) return nullptr;
  if (IsTextBlob(field)) return code_page_.ToUtf8(contents);
  return BytesValue(contents);
}

// The value must be a string that the table's code page can fully represent.
std::string TRecordJson::TextToTable(const TFieldDescriptor& field, const TJson& value) const {
  const std::string& utf8 = StringOf(field, value, "a string");
  std::string text;
  if (!code_page_.FromUtf8(utf8, text)) {
    Refuse(field, Shown(value) + " holds characters the table's code page lacks");
  }
  return text;
}

// Computed fields are ignored. A null is ignored for an auto-increment field and written as null
// for any other field.
void TRecordJson::SetFieldValue(const TFieldDescriptor& field, const TJson& value,
                                TRecordImage& image) const {
  if (field.IsComputed) return;
  if (value.is_null()) {
    if (!field.IsAutoIncField()) image.SetNull(field);
    return;
  }
  switch (field.DataType) {
    case TypeString: {
      std::string text = TextToTable(field, value);
      // The embedded-zero check runs on the converted text, before the length check.
      if (text.find('\0') != std::string::npos) Refuse(field, "a string cannot hold U+0000");
      // Trailing blanks are not stored, so they do not count against the size.
      const size_t kept = text.find_last_not_of(' ');
      const size_t length = kept == std::string::npos ? 0 : kept + 1;
      // Only the length before trailing blanks is compared, so "ab   " fits a field of size 2.
      if (length > field.Size) {
        Refuse(field, Shown(value) + " is longer than the field's " + std::to_string(field.Size) +
                          " characters");
      }
      // The case-mapping function is passed to SetString and uses the table's language and sort
      // ids.
      const TCaseMapper mapper = [this](std::string_view t, bool upper) {
        std::string mapped(t);
        if (upper) {
          LanguageUpperCase(language_id_, sort_id_, mapped);
        } else {
          LanguageLowerCase(language_id_, sort_id_, mapped);
        }
        return mapped;
      };
      image.SetString(field, text, mapper);
      return;
    }
    case TypeDate: {
      int32_t day = 0;
      if (!ReadDateText(StringOf(field, value, "a date"), day)) {
        Refuse(field, Shown(value) + " is not a date (YYYY-MM-DD)");
      }
      image.SetDate(field, day);
      return;
    }
    // Only JSON true and false are accepted; 0 and 1 are refused.
    case TypeBoolean:
      if (!value.is_boolean()) Refuse(field, Shown(value) + " is not true or false");
      image.SetBoolean(field, value.get<bool>() ? 1 : 0);
      return;
    // Each integer type is bounded by its C++ type, so Word takes 0 to 65535 and refuses -1.
    case TypeSmallInt:
      image.SetSmallInt(
          field, static_cast<int16_t>(IntegerOf(field, value, std::numeric_limits<int16_t>::min(),
                                                std::numeric_limits<int16_t>::max())));
      return;
    case TypeInteger:
      image.SetInteger(
          field, static_cast<int32_t>(IntegerOf(field, value, std::numeric_limits<int32_t>::min(),
                                                std::numeric_limits<int32_t>::max())));
      return;
    case TypeWord:
      image.SetWord(field, static_cast<uint16_t>(
                               IntegerOf(field, value, 0, std::numeric_limits<uint16_t>::max())));
      return;
    case TypeLongWord:
      image.SetLongWord(field, static_cast<uint32_t>(IntegerOf(
                                   field, value, 0, std::numeric_limits<uint32_t>::max())));
      return;
    case TypeLargeInt:
      image.SetLargeInt(field, IntegerOf(field, value, std::numeric_limits<int64_t>::min(),
                                         std::numeric_limits<int64_t>::max()));
      return;
    case TypeFloat:
      image.SetDouble(field, DoubleOf(field, value));
      return;
    case TypeBcd: {
      std::string text;
      // Numbers are converted through their JSON text; strings are used as they are.
      if (value.is_string()) {
        text = value.get<std::string>();
      } else if (value.is_number()) {
        text = value.dump();
      } else {
        Refuse(field, Shown(value) + " is not a decimal number");
      }
      // Places beyond the field's decimals would be cut off when stored.
      if (const size_t point = text.find('.'); point != std::string::npos) {
        // With 2 decimals, "1.2300" passes because its extra places are zeros or blanks, while
        // "1.234" is refused. Text with other characters after the point, such as an exponent, is
        // left to EncodeBcdText.
        const size_t extra = point + 1 + field.Decimals;
        if (extra < text.size() && text.find_first_not_of("0 ", extra) != std::string::npos &&
            text.find_first_not_of("0123456789 ", extra) == std::string::npos) {
          Refuse(field, Shown(value) + " has more than the field's " +
                            std::to_string(field.Decimals) + " decimal places");
        }
      }
      TBcdImage bcd{};
      if (!EncodeBcdText(text, field.Decimals, bcd.data())) {
        Refuse(field, Shown(value) + " is not a decimal number the field can hold");
      }
      image.SetBcd(field, bcd);
      return;
    }
    case TypeTime: {
      int32_t ms = 0;
      if (!ReadTimeText(StringOf(field, value, "a time"), ms)) {
        Refuse(field, Shown(value) + " is not a time (HH:MM:SS.mmm)");
      }
      image.SetTime(field, ms);
      return;
    }
    // A string in a readable timestamp form is tried first; a plain number is stored as it is.
    case TypeTimestamp: {
      double timestamp = 0;
      if (value.is_string() && ReadTimestampText(value.get<std::string>(), timestamp)) {
        image.SetDouble(field, timestamp);
        return;
      }
      // A stored value without an exact text form is dumped as its number.
      if (value.is_number()) {
        image.SetDouble(field, value.get<double>());
        return;
      }
      Refuse(field, Shown(value) + " is not a timestamp (YYYY-MM-DD HH:MM:SS.mmm)");
    }
    // BLOB values never go into the image here; FillField sends them through the cursor.
    case TypeBlob:
      Refuse(field, "BLOB values are stored through the cursor");
    // Every other type takes raw bytes from a base64 object, and may hold at most PhysicalSize
    // bytes.
    default: {
      const std::string bytes = BytesOf(field, value);
      if (bytes.size() > field.PhysicalSize) {
        Refuse(field, std::to_string(bytes.size()) + " bytes are more than the field's " +
                          std::to_string(field.PhysicalSize));
      }
      image.SetRaw(field, bytes);
      return;
    }
  }
}

// Null gives empty contents; memo subtypes take text, and other BLOBs take base64.
std::string TRecordJson::BlobContents(const TFieldDescriptor& field, const TJson& value) const {
  if (value.is_null()) return {};
  if (IsTextBlob(field)) return TextToTable(field, value);
  return BytesOf(field, value);
}

// Null gives an empty cell. Strings are used raw, integers go through to_string, and a base64
// object gives its bare base64 text; booleans, floats and other values use compact JSON. A cell
// with a comma, quote, CR or LF is quoted with its quotes doubled, so a"b becomes "a""b".
std::string TRecordJson::CsvCell(const TJson& value) {
  std::string text;
  if (value.is_null()) return text;
  if (value.is_string()) {
    text = value.get_ref<const std::string&>();
  } else if (value.is_number_integer()) {
    // The texts dump gives, without a serializer per cell.
    text = value.is_number_unsigned() ? std::to_string(value.get<uint64_t>())
                                      : std::to_string(value.get<int64_t>());
  } else if (value.is_object() && value.contains(kBase64Key)) {
    text = value[kBase64Key].get<std::string>();
  } else {
    text = Shown(value);
  }
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace strata::tool
