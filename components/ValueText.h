// Conversions of the field objects between stored values, date-time doubles
// and text.
//
// Dates and times reach the user as a date-time double: whole days since
// 1899-12-30 plus the fraction of the day (for days before 1899-12-30 the
// fraction counts backwards, so -1.25 is 1899-12-29 06:00). Texts follow the
// process-wide format settings, which the application sets from the user's
// regional settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/FieldTypes.h"

namespace strata {

struct TFormatSettings {
  char DecimalSeparator = '.';
  // Tokens: yyyy yy mm m dd d (dates), hh h nn n ss s zzz (times); anything
  // else is literal.
  std::string ShortDateFormat = "yyyy-mm-dd";
  std::string LongTimeFormat = "hh:nn:ss";
};

// The settings every field conversion uses.
TFormatSettings& FormatSettings();

// The engine day number of 1899-12-30, day 0 of the date-time doubles.
inline constexpr int32_t kDayNumberOfDateTimeZero = 693594;
inline constexpr double kMillisecondsPerDayValue = 86400000.0;

double DateFromStored(int32_t day_number);
int32_t DateToStored(double date_time);
double TimeFromStored(int32_t milliseconds);
int32_t TimeToStored(double date_time);
// A stored time stamp that cannot be split (not finite, out of range) reads
// as day number 0 and 0 milliseconds.
double TimestampFromStored(double stored);
double TimestampToStored(double date_time);

// Up to 15 significant digits, the shortest general form.
std::string FloatToText(double value);
// false when the text is not a number.
bool TextToFloat(std::string_view text, double& value);
bool TextToInteger(std::string_view text, int64_t& value);

// A date-time double as text: the date part, the time part or both (the time
// left out at midnight when both are asked for).
std::string DateTimeToText(double value, bool date, bool time);
// false when the text does not follow the formats.
bool TextToDateTime(std::string_view text, bool date, bool time, double& value);

// Packed decimals (see engine/files/RecordImage.h for the image).
double BcdToDouble(const uint8_t* image);
// Rounds to decimals places; false when the value needs more than the
// image's digits.
bool DoubleToBcd(double value, int decimals, uint8_t* image);

}  // namespace strata
