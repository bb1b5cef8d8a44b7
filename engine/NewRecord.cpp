/*
 * Builds the image of a new record: InitRecordImage zeroes the buffer and, only when
 * HasFieldDefaults finds a non-blank default text, hands each field to ApplyFieldDefault.
 * ApplyFieldDefault parses that text by the field's data type and writes it through TRecordImage.
 * Keyword defaults read the clock through a wrapper in InitRecordImage that asks the given clock,
 * or LocalClockNow, once per record and reuses that reading for every field. A default that fails
 * to convert (EConvertError or an out-of-range value) leaves its field as zero bytes.
 */
#include "engine/NewRecord.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#include "engine/base/FieldTypes.h"
#include "engine/files/RecordImage.h"
#include "engine/lang/Language.h"
#include "engine/lang/TextForms.h"
#include "platform/HostEnvironment.h"

namespace strata {

namespace {

// IsKeyword upper-cases only the default text, so these keywords must stay upper case to match.
constexpr std::string_view kCurrentDate = "CURRENT_DATE";
constexpr std::string_view kCurrentTime = "CURRENT_TIME";
constexpr std::string_view kCurrentTimestamp = "CURRENT_TIMESTAMP";

// Narrows the view without copying; a text of blanks alone becomes empty, which is how callers
// treat whitespace-only defaults as none.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// A case-insensitive match after trimming, so " current_date " matches kCurrentDate.
bool IsKeyword(std::string_view text, std::string_view keyword) {
  text = Trim(text);
  if (text.size() != keyword.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != keyword[i]) return false;
  }
  return true;
}

// Whether a parsed 64-bit value fits T: 70000 fails for int16_t and -1 fails for uint16_t, so such
// defaults are not applied rather than wrapped.
template <typename T>
bool IntegerInRange(int64_t value) {
  return value >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
         value <= static_cast<int64_t>(std::numeric_limits<T>::max());
}

}  // namespace

TLocalClock LocalClockNow() {
  using namespace std::chrono;
  const system_clock::time_point now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const std::tm local = LocalTime(seconds);
  // The milliseconds come from the same time point as the seconds: to_time_t drops the fraction
  // and the modulo recovers it, so both parts describe one instant.
  const auto ms =
      static_cast<int32_t>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  TLocalClock clock;
  clock.DayNumber = DayNumberFromDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // Example: 13:05:07.250 gives ((13*60+5)*60+7)*1000+250 = 47107250.
  clock.Milliseconds = ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + ms;
  return clock;
}

bool HasFieldDefaults(const std::vector<TFieldDescriptor>& fields) {
  return std::any_of(fields.begin(), fields.end(), [](const TFieldDescriptor& field) {
    return field.OccupiesRecord() && !Trim(field.DefaultValue).empty();
  });
}

bool EncodeBcdText(std::string_view text, int decimals, uint8_t* bcd) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::string whole;
  std::string fraction;
  bool point = false;
  // Digits before the point go to whole and digits after it go to fraction; a second point or any
  // other character rejects the text.
  for (const char c : text) {
    if (c == '.' && !point) {
      point = true;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      (point ? fraction : whole).push_back(c);
    } else {
      return false;
    }
  }
  if (whole.empty() && fraction.empty()) return false;
  // Worked example: "-12.345" with 2 decimals keeps fraction "34" (cut, not rounded), digits
  // "1234", precision byte 4, sign bit with places 2, and digit bytes 0x12 0x34.
  decimals = std::clamp(decimals, 0, static_cast<int>(kBcdPlacesMask));
  // Fraction digits beyond the field's places are cut, missing ones are zero.
  fraction.resize(static_cast<size_t>(decimals), '0');
  // Leading zeros of the whole part are dropped so they do not count against kBcdMaxDigits:
  // "007.5" keeps "7".
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  const std::string digits = whole + fraction;
  if (digits.empty() || static_cast<int>(digits.size()) > kBcdMaxDigits) return false;
  std::memset(bcd, 0, kBcdStoredSize);
  bcd[kBcdPrecisionOffset] = static_cast<uint8_t>(digits.size());
  // A value whose digits are all zero, such as "-0.00", is stored without the sign bit.
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  bcd[kBcdSignPlacesOffset] =
      static_cast<uint8_t>((negative && !zero ? kBcdSignBit : 0) | static_cast<uint8_t>(decimals));
  // Packs two digits per byte from kBcdDigitsOffset, the first of each pair in the high nibble;
  // the masks keep the byte's other nibble.
  for (size_t i = 0; i < digits.size(); ++i) {
    const auto digit = static_cast<uint8_t>(digits[i] - '0');
    uint8_t& byte = bcd[kBcdDigitsOffset + i / 2];
    byte = static_cast<uint8_t>(i % 2 == 0 ? (digit << 4) | (byte & 0x0F) : (byte & 0xF0) | digit);
  }
  return true;
}

bool ApplyFieldDefault(const TFieldDescriptor& field, uint16_t language_id, uint16_t sort_id,
                       uint8_t* record, int record_size,
                       const std::function<TLocalClock()>& clock) {
  if (!field.OccupiesRecord() || field.IsBlobField()) return false;
  const std::string_view text = field.DefaultValue;
  if (Trim(text).empty()) return false;
  TRecordImage image(record, record_size);
  // A field the image does not report as fitting within record_size bytes is left unwritten.
  if (!image.FieldFits(field)) return false;
  // Asks the given clock on every call, or LocalClockNow when clock is empty; InitRecordImage
  // passes a caching clock so the keyword fields of one record share one reading.
  const auto now = [&]() { return clock ? clock() : LocalClockNow(); };
  try {
    switch (field.DataType) {
      case TypeString: {
        const TCaseMapper mapper = [language_id, sort_id](std::string_view value, bool upper) {
          std::string mapped(value);
          if (upper) {
            LanguageUpperCase(language_id, sort_id, mapped);
          } else {
            LanguageLowerCase(language_id, sort_id, mapped);
          }
          return mapped;
        };
        const size_t room = field.Size;
        image.SetString(field, text.substr(0, std::min(room, text.size())), mapper);
        return true;
      }
      case TypeDate:
        // A date field takes the date part of either keyword; CURRENT_TIME is not a date keyword
        // here and goes to ParseEngineDate.
        if (IsKeyword(text, kCurrentDate) || IsKeyword(text, kCurrentTimestamp)) {
          image.SetDate(field, now().DayNumber);
          return true;
        }
        image.SetDate(field, ParseEngineDate(text));
        return true;
      case TypeTime:
        if (IsKeyword(text, kCurrentTime) || IsKeyword(text, kCurrentTimestamp)) {
          image.SetTime(field, now().Milliseconds);
          return true;
        }
        image.SetTime(field, ParseEngineTime(text));
        return true;
      case TypeTimestamp: {
        // For CURRENT_TIMESTAMP the clock is read once, so the date and the time come from the
        // same reading. CURRENT_DATE gives that day at millisecond 0, and CURRENT_TIME gives the
        // time on day number 0.
        if (IsKeyword(text, kCurrentTimestamp)) {
          const TLocalClock c = now();
          image.SetDouble(field, TimestampValue(c.DayNumber, c.Milliseconds));
          return true;
        }
        if (IsKeyword(text, kCurrentDate)) {
          image.SetDouble(field, TimestampValue(now().DayNumber, 0));
          return true;
        }
        if (IsKeyword(text, kCurrentTime)) {
          image.SetDouble(field, TimestampValue(0, now().Milliseconds));
          return true;
        }
        image.SetDouble(field, ParseEngineTimestamp(text));
        return true;
      }
      case TypeBoolean:
        image.SetBoolean(field, ParseEngineBoolean(text) ? 1 : 0);
        return true;
      case TypeSmallInt: {
        const int64_t value = ParseEngineInteger(text);
        if (!IntegerInRange<int16_t>(value)) return false;
        image.SetSmallInt(field, static_cast<int16_t>(value));
        return true;
      }
      case TypeWord: {
        const int64_t value = ParseEngineInteger(text);
        if (!IntegerInRange<uint16_t>(value)) return false;
        image.SetWord(field, static_cast<uint16_t>(value));
        return true;
      }
      case TypeInteger: {
        const int64_t value = ParseEngineInteger(text);
        if (!IntegerInRange<int32_t>(value)) return false;
        image.SetInteger(field, static_cast<int32_t>(value));
        return true;
      }
      case TypeLongWord: {
        const int64_t value = ParseEngineInteger(text);
        if (!IntegerInRange<uint32_t>(value)) return false;
        image.SetLongWord(field, static_cast<uint32_t>(value));
        return true;
      }
      case TypeLargeInt:
        image.SetLargeInt(field, ParseEngineInteger(text));
        return true;
      case TypeFloat: {
        const double value = ParseEngineFloat(text);
        if (!std::isfinite(value)) return false;
        image.SetDouble(field, value);
        return true;
      }
      case TypeBcd: {
        TBcdImage bcd{};
        if (!EncodeBcdText(text, field.Decimals, bcd.data())) return false;
        image.SetBcd(field, bcd);
        return true;
      }
      default:
        return false;
    }
  } catch (const EConvertError&) {
    return false;
  }
}

void InitRecordImage(const std::vector<TFieldDescriptor>& fields, uint16_t language_id,
                     uint16_t sort_id, uint8_t* record, int record_size,
                     const std::function<TLocalClock()>& clock) {
  // Zeroing first leaves every field without a default, or with one that fails, as zero bytes;
  // ApplyFieldDefault's result is not checked.
  std::memset(record, 0, static_cast<size_t>(record_size));
  if (!HasFieldDefaults(fields)) return;
  // One reading of the clock serves every field of the record.
  bool asked = false;
  TLocalClock reading;
  // Captures asked and reading by reference and is used only in the loop below, while both locals
  // live; when no field holds a keyword, the clock is never asked.
  const std::function<TLocalClock()> once = [&]() {
    if (!asked) {
      reading = clock ? clock() : LocalClockNow();
      asked = true;
    }
    return reading;
  };
  for (const TFieldDescriptor& field : fields) {
    ApplyFieldDefault(field, language_id, sort_id, record, record_size, once);
  }
}

}  // namespace strata
