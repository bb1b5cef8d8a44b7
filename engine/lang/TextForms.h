// The engine's text forms of dates, times, timestamps, booleans and numbers.
//
// These forms never depend on the process locale: dates are year-month-day
// with hyphens, times hh:mm[:ss[.mmm]] with an optional AM/PM marker, the
// decimal point is always ".", booleans are TRUE/FALSE in any case. They
// serve string constants in filters, CAST between strings and other types,
// numeric constants and the min/max/default texts of field descriptors.
//
// Value forms (as held in a record image):
//   date       day number, 0001-01-01 is 1 and 1899-12-30 is 693594
//   time       milliseconds since midnight
//   timestamp  double: day number * 86 400 000 + milliseconds
//   currency   64-bit count of ten-thousandths (4 decimal places)
//
// Parsing never reads beyond the text it is given; failures throw
// EConvertError whose message carries the rejected text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace strata {

using TEngineDate = int32_t;
using TEngineTime = int32_t;
using TEngineTimestamp = double;
using TEngineCurrency = int64_t;

inline constexpr int32_t kMSecsPerDay = 86'400'000;
inline constexpr TEngineDate kDateDelta = 693'594;       // day number of 1899-12-30
inline constexpr TEngineDate kMaxDateValue = 3'652'059;  // day number of 9999-12-31
inline constexpr int64_t kCurrencyScale = 10'000;

// A text that does not convert to the requested value.
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

// Calendar helpers (proleptic Gregorian, years 1..9999).
bool IsValidEngineDate(int year, int month, int day);
bool TryEncodeEngineDate(int year, int month, int day, TEngineDate& date);
// Any day number decodes; years outside 1..9999 come out as such.
void DecodeEngineDate(TEngineDate date, int& year, int& month, int& day);
bool TryEncodeEngineTime(int hour, int minute, int second, int msec, TEngineTime& time);
TEngineTimestamp MakeEngineTimestamp(TEngineDate date, TEngineTime time);
// Splits a timestamp into day number and milliseconds (rounded to the nearest
// millisecond); false when it is not finite or its day lies outside int32.
bool SplitEngineTimestamp(TEngineTimestamp timestamp, TEngineDate& date, TEngineTime& time);

// Readers. Blanks around the text are ignored. Each throws EConvertError
// with the message shown, "%s" being the text as given:
//   ParseEngineDate       "'%s' is not a valid date"
//   ParseEngineTime       "'%s' is not a valid time"
//   ParseEngineTimestamp  "'%s' is not a valid date and time"
//   ParseEngineBoolean    "'%s' is not a valid boolean"
//   ParseEngineFloat      "'%s' is not a valid floating point value"
//   ParseEngineCurrency   "'%s' is not a valid floating point value"
//   ParseEngineInteger    "'%s' is not a valid integer value"
TEngineDate ParseEngineDate(std::string_view text);
TEngineTime ParseEngineTime(std::string_view text);
TEngineTimestamp ParseEngineTimestamp(std::string_view text);
bool ParseEngineBoolean(std::string_view text);
double ParseEngineFloat(std::string_view text);
// Rounded half away from zero to 4 decimal places.
TEngineCurrency ParseEngineCurrency(std::string_view text);
// A plain decimal integer with an optional sign, within 64 bits.
int64_t ParseEngineInteger(std::string_view text);

// Writers.
std::string FormatEngineDate(TEngineDate date);                       // 2003-01-31
std::string FormatEngineTime(TEngineTime time, bool hours24 = true);  // 14:30:05.250
std::string FormatEngineTimestamp(TEngineTimestamp timestamp, bool hours24 = true);
std::string FormatEngineBoolean(bool value);  // True / False
std::string FormatEngineFloat(double value);  // 1.5, 1E20
std::string FormatEngineInteger(int64_t value);

// Reads a date, time or timestamp text for a field of that type (TypeDate,
// TypeTime, TypeTimestamp) into its record value form: the day number, the
// milliseconds or the timestamp double. False and a zero value when the text
// does not convert or the type is none of these.
bool TextToDateValue(std::string_view text, uint8_t field_type, double& value);

// True when the text is acceptable as the min, max or default text of a field
// of the given type. Empty text is acceptable for every type.
bool ValidateValueText(std::string_view text, uint8_t field_type);

}  // namespace strata
