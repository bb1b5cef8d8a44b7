/*
 * Converts field values between their stored forms, date-time doubles and text. A date-time double
 * is split into calendar parts through engine day numbers. Those parts are written or read along
 * the token formats of the shared format settings, and read dates are checked by converting them
 * to a day number and back. Numbers go to text through printf and come back through from_chars,
 * after the blanks are trimmed and the decimal separator is mapped. Packed decimals hold one digit
 * per nibble, two digits a byte, high nibble first.
 */
#include "components/ValueText.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "engine/files/RecordImage.h"

namespace strata {

namespace {

// Digits a double carries faithfully.
constexpr int kSignificantDigits = 15;
constexpr int kMillisecondsPerSecond = 1000;
constexpr int kSecondsPerMinute = 60;
constexpr int kMinutesPerHour = 60;
constexpr int kCenturyYears = 100;

// Digit n sits in byte n / 2 after the digit offset: even digits in the high nibble, odd ones in
// the low, so digit 3 is the low nibble of the second byte.
int BcdDigit(const uint8_t* image, int n) {
  const uint8_t byte = image[kBcdDigitsOffset + n / 2];
  return n % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

// Only digit n's nibble changes and its neighbour in the byte is kept, so digits can be written in
// any order.
void SetBcdDigit(uint8_t* image, int n, int digit) {
  uint8_t& byte = image[kBcdDigitsOffset + n / 2];
  byte = n % 2 == 0 ? static_cast<uint8_t>((byte & 0x0F) | (digit << 4))
                    : static_cast<uint8_t>((byte & 0xF0) | digit);
}

struct TParts {
  int64_t Year = 0;
  int Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// Whole days are the truncated value, and the time is the rounded absolute fraction in
// milliseconds, so days before day 0 count their time backwards. For example, -1.25 gives days -1
// and 21600000 ms, which is 06:00 on the day before day 0.
TParts SplitDateTime(double value) {
  TParts parts;
  const double days = std::trunc(value);
  const int64_t ms = std::llround(std::fabs(value - days) * kMillisecondsPerDayValue);
  int64_t day_number = static_cast<int64_t>(days) + kDayNumberOfDateTimeZero;
  int64_t in_day = ms;
  // Rounding can yield a full day when the fraction lies just below 1. That day moves into the
  // date, forward for positive values and backward for negative ones, and the time becomes 00:00.
  if (in_day >= kMillisecondsPerDay) {
    in_day -= kMillisecondsPerDay;
    day_number += value < 0 ? -1 : 1;
  }
  int year = 0;
  DateFromDayNumber(static_cast<int32_t>(day_number), year, parts.Month, parts.Day);
  parts.Year = year;
  parts.Millisecond = static_cast<int>(in_day % kMillisecondsPerSecond);
  in_day /= kMillisecondsPerSecond;
  parts.Second = static_cast<int>(in_day % kSecondsPerMinute);
  in_day /= kSecondsPerMinute;
  parts.Minute = static_cast<int>(in_day % kMinutesPerHour);
  parts.Hour = static_cast<int>(in_day / kMinutesPerHour);
  return parts;
}

// The run of the same letter at format[i], lower-cased.
size_t TokenLength(std::string_view format, size_t i) {
  size_t n = 1;
  const int c = std::tolower(static_cast<unsigned char>(format[i]));
  while (i + n < format.size() && std::tolower(static_cast<unsigned char>(format[i + n])) == c) ++n;
  return n;
}

bool IsTokenLetter(char c) {
  const int l = std::tolower(static_cast<unsigned char>(c));
  return l == 'y' || l == 'm' || l == 'd' || l == 'h' || l == 'n' || l == 's' || l == 'z';
}

// Zeros pad up to width, but nothing is cut: 5 at width 2 gives "05", while 12345 at width 4 stays
// "12345".
void AppendNumber(std::string& out, int64_t value, size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  out += digits;
}

// Literal characters are copied, and each run of one token letter becomes one number. A single
// letter prints unpadded, and any longer run pads to two digits, so "mmm" also gives two. One or
// two y print the year modulo 100, and longer runs print the full year padded to four. Any run of
// z prints three digits of milliseconds. Day 0 under "d.m.yy" gives "30.12.99".
std::string FormatParts(const TParts& parts, std::string_view format) {
  std::string out;
  for (size_t i = 0; i < format.size();) {
    if (!IsTokenLetter(format[i])) {
      out += format[i++];
      continue;
    }
    const size_t n = TokenLength(format, i);
    const int letter = std::tolower(static_cast<unsigned char>(format[i]));
    const size_t width = n >= 2 ? 2 : 1;
    switch (letter) {
      case 'y':
        if (n <= 2) {
          AppendNumber(out, parts.Year % kCenturyYears, 2);
        } else {
          AppendNumber(out, parts.Year, 4);
        }
        break;
      case 'm':
        AppendNumber(out, parts.Month, width);
        break;
      case 'd':
        AppendNumber(out, parts.Day, width);
        break;
      case 'h':
        AppendNumber(out, parts.Hour, width);
        break;
      case 'n':
        AppendNumber(out, parts.Minute, width);
        break;
      case 's':
        AppendNumber(out, parts.Second, width);
        break;
      default:
        AppendNumber(out, parts.Millisecond, 3);
        break;
    }
    i += n;
  }
  return out;
}

// Reads text along format into parts; pos advances. Blanks between the two
// formats are skipped by the caller.
bool ParseParts(std::string_view text, size_t& pos, std::string_view format, TParts& parts) {
  // Each token reads one digit up to 4 for years, 3 for milliseconds or 2 otherwise, whatever the
  // token's own length, and stops at the first non-digit. So under "d" both "5" and "15" are read.
  // A token with no digit fails, with pos left where reading stopped.
  for (size_t i = 0; i < format.size();) {
    if (!IsTokenLetter(format[i])) {
      if (pos >= text.size() || text[pos] != format[i]) return false;
      ++pos;
      ++i;
      continue;
    }
    const size_t n = TokenLength(format, i);
    const int letter = std::tolower(static_cast<unsigned char>(format[i]));
    const size_t most = letter == 'y' ? 4 : letter == 'z' ? 3 : 2;
    int64_t number = 0;
    size_t digits = 0;
    while (pos < text.size() && digits < most &&
           std::isdigit(static_cast<unsigned char>(text[pos]))) {
      number = number * 10 + (text[pos++] - '0');
      ++digits;
    }
    if (digits == 0) return false;
    switch (letter) {
      case 'y':
        // The digit count in the text decides, not the token: "99" reads as 2099 and "0099" as
        // year 99. No part is range-checked here.
        parts.Year = digits <= 2 ? 2000 + number : number;
        break;
      case 'm':
        parts.Month = static_cast<int>(number);
        break;
      case 'd':
        parts.Day = static_cast<int>(number);
        break;
      case 'h':
        parts.Hour = static_cast<int>(number);
        break;
      case 'n':
        parts.Minute = static_cast<int>(number);
        break;
      case 's':
        parts.Second = static_cast<int>(number);
        break;
      default:
        parts.Millisecond = static_cast<int>(number);
        break;
    }
    i += n;
  }
  return true;
}

// A day past its month's end, such as day 31 of month 4, maps to a day number that converts back
// to another month and day, so the round trip rejects it without a month-length table.
bool DateIsValid(const TParts& p) {
  constexpr int kMaxYear = 9999;
  constexpr int kMonths = 12;
  if (p.Year < 1 || p.Year > kMaxYear || p.Month < 1 || p.Month > kMonths || p.Day < 1) {
    return false;
  }
  int year = 0, month = 0, day = 0;
  DateFromDayNumber(DayNumberFromDate(static_cast<int>(p.Year), p.Month, p.Day), year, month, day);
  return month == p.Month && day == p.Day;
}

bool TimeIsValid(const TParts& p) {
  constexpr int kHours = 24;
  return p.Hour < kHours && p.Minute < kMinutesPerHour && p.Second < kSecondsPerMinute &&
         p.Millisecond < kMillisecondsPerSecond;
}

}  // namespace

TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

double DateFromStored(int32_t day_number) {
  return static_cast<double>(day_number) - kDayNumberOfDateTimeZero;
}

// Only whole days are kept. A value that is not finite, or whose day number leaves the int32_t
// range, stores 0.
int32_t DateToStored(double date_time) {
  const double day = std::trunc(date_time) + kDayNumberOfDateTimeZero;
  if (!std::isfinite(day) || day < std::numeric_limits<int32_t>::min() ||
      day > std::numeric_limits<int32_t>::max()) {
    return 0;
  }
  return static_cast<int32_t>(day);
}

double TimeFromStored(int32_t milliseconds) {
  return milliseconds / kMillisecondsPerDayValue;
}

// Stores the absolute fraction in milliseconds, rounded and wrapped into one day, so -1.25 stores
// 21600000 and a fraction that rounds up to a full day stores 0.
int32_t TimeToStored(double date_time) {
  if (!std::isfinite(date_time)) return 0;
  const double fraction = std::fabs(date_time - std::trunc(date_time));
  return static_cast<int32_t>(std::llround(fraction * kMillisecondsPerDayValue) %
                              kMillisecondsPerDay);
}

// The stored value counts milliseconds from engine day number 0. It is split into a day number and
// the milliseconds of that day, then shifted to date-time days. The bound keeps llround inside
// int64_t. Example: 693594 * 86400000 + 43200000 splits into day 693594 and 43200000 ms, which
// gives 0.5.
double TimestampFromStored(double stored) {
  constexpr double kLargestSplit = 9.0e18;
  int64_t day = 0;
  int64_t ms = 0;
  if (std::isfinite(stored) && std::fabs(stored) < kLargestSplit) {
    const int64_t rounded = std::llround(stored);
    day = rounded / kMillisecondsPerDay;
    ms = rounded % kMillisecondsPerDay;
    if (ms < 0) ms = 0;
  }
  const double days = static_cast<double>(day - kDayNumberOfDateTimeZero);
  const double fraction = static_cast<double>(ms) / kMillisecondsPerDayValue;
  return days < 0 ? days - fraction : days + fraction;
}

// Works as the inverse of TimestampFromStored: the day number times a day of milliseconds, plus
// the rounded absolute fraction. So -1.25 stores 693593 * 86400000 + 21600000.
double TimestampToStored(double date_time) {
  if (!std::isfinite(date_time)) return 0;
  const double days = std::trunc(date_time);
  const double ms = std::round(std::fabs(date_time - days) * kMillisecondsPerDayValue);
  return (days + kDayNumberOfDateTimeZero) * kMillisecondsPerDayValue + ms;
}

// %.*g with 15 digits picks fixed or exponent form and drops trailing zeros, so 0.1 gives "0.1"
// and 1e30 gives "1e+30" before the exponent is reshaped below.
std::string FloatToText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*g", kSignificantDigits, value);
  std::string text = buffer;
  // "1e+30" becomes "1E30", "1e-05" becomes "1E-5".
  const size_t e = text.find('e');
  if (e != std::string::npos) {
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    const bool negative = !exponent.empty() && exponent[0] == '-';
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) exponent.erase(0, 1);
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    text = mantissa + "E" + (negative ? "-" : "") + exponent;
  }
  const size_t point = text.find('.');
  if (point != std::string::npos) text[point] = FormatSettings().DecimalSeparator;
  return text;
}

// Blanks at both ends are trimmed and the configured separator becomes a point, so with a comma
// separator both "1,5" and "1.5" read as 1.5. One leading plus is dropped because from_chars
// accepts only a minus. The whole rest must be consumed, and an out-of-range number fails.
bool TextToFloat(std::string_view text, double& value) {
  std::string plain(text);
  while (!plain.empty() && std::isspace(static_cast<unsigned char>(plain.back()))) plain.pop_back();
  size_t start = 0;
  while (start < plain.size() && std::isspace(static_cast<unsigned char>(plain[start]))) ++start;
  plain.erase(0, start);
  const char separator = FormatSettings().DecimalSeparator;
  for (char& c : plain) {
    if (c == separator) c = '.';
  }
  if (!plain.empty() && plain[0] == '+') plain.erase(0, 1);
  if (plain.empty()) return false;
  const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  return error == std::errc() && end == plain.data() + plain.size();
}

bool TextToInteger(std::string_view text, int64_t& value) {
  size_t start = 0;
  size_t stop = text.size();
  while (start < stop && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  while (stop > start && std::isspace(static_cast<unsigned char>(text[stop - 1]))) --stop;
  if (start < stop && text[start] == '+') ++start;
  if (start == stop) return false;
  const auto [end, error] = std::from_chars(text.data() + start, text.data() + stop, value);
  return error == std::errc() && end == text.data() + stop;
}

// With both parts, the time follows the date after a space unless it is exactly midnight. With the
// default formats, 0.5 gives "1899-12-30 12:00:00" and 0 gives "1899-12-30".
std::string DateTimeToText(double value, bool date, bool time) {
  const TParts parts = SplitDateTime(value);
  const TFormatSettings& settings = FormatSettings();
  if (date && time) {
    std::string text = FormatParts(parts, settings.ShortDateFormat);
    const bool midnight =
        parts.Hour == 0 && parts.Minute == 0 && parts.Second == 0 && parts.Millisecond == 0;
    if (!midnight) {
      text += ' ';
      text += FormatParts(parts, settings.LongTimeFormat);
    }
    return text;
  }
  return FormatParts(parts, date ? settings.ShortDateFormat : settings.LongTimeFormat);
}

// Parts start at 1899-12-30 00:00, so text holding only a time yields a fraction of day 0. Blanks
// are skipped before, between and after the parts, and any other leftover fails. With both parts,
// "1899-12-29 06:00:00" gives days -1 and fraction 0.25, so -1.25.
bool TextToDateTime(std::string_view text, bool date, bool time, double& value) {
  TParts parts;
  parts.Year = 1899;
  parts.Month = 12;
  parts.Day = 30;
  size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  const TFormatSettings& settings = FormatSettings();
  if (date && !ParseParts(text, pos, settings.ShortDateFormat, parts)) return false;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  // A time stamp may leave its time out.
  const bool wants_time = time && (!date || pos < text.size());
  if (wants_time && !ParseParts(text, pos, settings.LongTimeFormat, parts)) return false;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (pos != text.size() || !DateIsValid(parts) || !TimeIsValid(parts)) return false;
  const double days =
      DateFromStored(DayNumberFromDate(static_cast<int>(parts.Year), parts.Month, parts.Day));
  const double fraction =
      ((parts.Hour * kMinutesPerHour + parts.Minute) * kSecondsPerMinute + parts.Second) *
          static_cast<double>(kMillisecondsPerSecond) +
      parts.Millisecond;
  value = days < 0 ? days - fraction / kMillisecondsPerDayValue
                   : days + fraction / kMillisecondsPerDayValue;
  return true;
}

// The digits are gathered as a whole number, divided by 10 to the power of the places and then
// signed. For example, precision 4, digits 1 2 3 4 and 2 places give 12.34.
double BcdToDouble(const uint8_t* image) {
  const int precision = std::min<int>(image[kBcdPrecisionOffset], kBcdMaxDigits);
  const int places = image[kBcdSignPlacesOffset] & kBcdPlacesMask;
  double value = 0;
  for (int n = 0; n < precision; ++n) value = value * 10 + BcdDigit(image, n);
  value /= std::pow(10.0, places);
  return (image[kBcdSignPlacesOffset] & kBcdSignBit) != 0 ? -value : value;
}

// The absolute value is printed with decimals places, which rounds it, and only the digits are
// kept. Example: 0.05 at 2 places prints "0.05", giving "005", which is stripped to "5" and padded
// back to "005". Precision 3 with 2 places then reads back as 0.05. The image is zeroed first, so
// unused nibbles stay 0.
bool DoubleToBcd(double value, int decimals, uint8_t* image) {
  if (!std::isfinite(value) || decimals < 0 || decimals > kBcdPlacesMask) return false;
  std::memset(image, 0, kBcdStoredSize);
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, std::fabs(value));
  std::string digits;
  for (const char* p = buffer; *p != 0; ++p) {
    if (std::isdigit(static_cast<unsigned char>(*p))) digits += *p;
  }
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  if (static_cast<int>(digits.size()) < decimals + 1) {
    digits.insert(0, static_cast<size_t>(decimals + 1) - digits.size(), '0');
  }
  if (static_cast<int>(digits.size()) > kBcdMaxDigits) return false;
  image[kBcdPrecisionOffset] = static_cast<uint8_t>(digits.size());
  // A value that rounds to zero gets no sign bit, so -0.001 at 2 places is stored as plain zero.
  const bool negative = value < 0 && digits.find_first_not_of('0') != std::string::npos;
  image[kBcdSignPlacesOffset] =
      static_cast<uint8_t>((negative ? kBcdSignBit : 0) | static_cast<uint8_t>(decimals));
  for (size_t n = 0; n < digits.size(); ++n)
    SetBcdDigit(image, static_cast<int>(n), digits[n] - '0');
  return true;
}

}  // namespace strata
