/*
 * Converts between text and the engine's date, time, timestamp, boolean, floating-point, currency
 * and integer values. Each kind has a Try-parser that returns false on bad text, and a Parse
 * function that wraps it through ParseOrRaise and throws EConvertError quoting the text. Dates are
 * day numbers built with the civil-date helpers, times are milliseconds since midnight, and a
 * timestamp is date × 86,400,000 + time, held as a double. The Format functions write dates and
 * times in the layouts these parsers accept, and TextToDateValue and ValidateValueText dispatch on
 * a field type to the same parsers.
 */
#include "engine/lang/TextForms.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "engine/base/CivilDate.h"
#include "engine/base/FieldTypes.h"
#include "engine/base/PathText.h"

namespace strata {

namespace {

constexpr int32_t kMSecsPerSecond = 1000;
constexpr int32_t kSecondsPerMinute = 60;
constexpr int32_t kMinutesPerHour = 60;
constexpr int32_t kHoursPerDay = 24;
constexpr int32_t kMSecsPerMinute = kSecondsPerMinute * kMSecsPerSecond;
constexpr int32_t kMSecsPerHour = kMinutesPerHour * kMSecsPerMinute;
static_assert(kHoursPerDay * kMSecsPerHour == kMSecsPerDay);
constexpr int kMinYear = 1;
constexpr int kMaxYear = 9999;
constexpr int kYearDigits = 4;
constexpr int kHoursPerHalfDay = 12;
// Decimal exponents outside [-5, 15) are written in scientific form.
constexpr int kFixedNotationMinExponent = -5;
constexpr int kFixedNotationMaxExponent = 15;

const char kDateError[] = "' is not a valid date";
const char kTimeError[] = "' is not a valid time";
const char kTimestampError[] = "' is not a valid date and time";
const char kBooleanError[] = "' is not a valid boolean";
const char kFloatError[] = "' is not a valid floating point value";
const char kIntegerError[] = "' is not a valid integer value";

// The message is the text in single quotes followed by tail: "abc" with kDateError gives "'abc' is
// not a valid date".
[[noreturn]] void RaiseConvert(std::string_view text, const char* tail) {
  std::string message = "'";
  message.append(text);
  message.append(tail);
  throw EConvertError(message);
}

// The value try_parse reads from text; the conversion error ending in tail
// when it refuses the text.
template <typename TValue>
TValue ParseOrRaise(std::string_view text, bool (*try_parse)(std::string_view, TValue&),
                    const char* tail) {
  TValue value{};
  if (!try_parse(text, value)) RaiseConvert(text, tail);
  return value;
}

// Only these four ASCII blanks are trimmed; any other control or non-ASCII character stays part of
// the text.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A part of a date or time: decimal digits only, at least one.
bool ReadUnsignedPart(std::string_view s, int& value) {
  // No sign and no blanks are allowed here. The int64 accumulator lets the check against int's
  // maximum run before an int could overflow, since each step adds one digit.
  if (s.empty()) return false;
  int64_t v = 0;
  for (char c : s) {
    if (!IsDigit(c)) return false;
    v = v * 10 + (c - '0');
    if (v > std::numeric_limits<int>::max()) return false;
  }
  value = static_cast<int>(v);
  return true;
}

// An optional sign followed by decimal digits, within 64 bits.
bool ReadInteger(std::string_view text, int64_t& value) {
  std::string_view s = TrimBlanks(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  uint64_t magnitude = 0;
  // The magnitude limit is 2^63 for a negative text, so "-9223372036854775808" is accepted while
  // the same digits without the sign are refused.
  const uint64_t limit =
      negative ? uint64_t{1} << 63 : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  for (char c : s) {
    if (!IsDigit(c)) return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests magnitude * 10 + digit <= limit without computing it, so the unsigned value never
    // wraps.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // Negating in unsigned arithmetic and then casting gives the negative value, including INT64_MIN
  // for a magnitude of 2^63.
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryParseDate(std::string_view text, TEngineDate& date) {
  const std::string_view s = TrimBlanks(text);
  // Year, month and day are split at the first two hyphens; everything after the second belongs to
  // the day, so a third hyphen, a sign or an inner blank fails the digit check. Range and calendar
  // checks, such as refusing 2023-02-29, are left to TryEncodeEngineDate.
  const size_t first = s.find('-');
  if (first == std::string_view::npos) return false;
  const size_t second = s.find('-', first + 1);
  if (second == std::string_view::npos) return false;
  int year = 0, month = 0, day = 0;
  if (!ReadUnsignedPart(s.substr(0, first), year) ||
      !ReadUnsignedPart(s.substr(first + 1, second - first - 1), month) ||
      !ReadUnsignedPart(s.substr(second + 1), day)) {
    return false;
  }
  return TryEncodeEngineDate(year, month, day, date);
}

bool TryParseTime(std::string_view text, TEngineTime& time) {
  // Take out the first AM (or, failing that, PM) marker, in any case.
  std::string s(text);
  std::string upper(s);
  for (char& c : upper) c = AsciiUpper(c);
  enum { kNoMarker, kAm, kPm } marker = kNoMarker;
  // Searching the upper-cased copy finds am, Am and aM too; the marker is then erased from the
  // original text at the same offset, which matches because AsciiUpper maps each character to one
  // character.
  size_t pos = upper.find("AM");
  if (pos != std::string::npos) {
    marker = kAm;
  } else {
    pos = upper.find("PM");
    if (pos != std::string::npos) marker = kPm;
  }
  if (marker != kNoMarker) s.erase(pos, 2);
  // Trimming after the erase removes the blank that preceded the marker, so "2:30 PM" becomes
  // "2:30".
  const std::string_view t = TrimBlanks(s);

  const size_t colon1 = t.find(':');
  if (colon1 == std::string_view::npos) return false;
  const std::string_view hour_text = t.substr(0, colon1);
  const std::string_view rest = t.substr(colon1 + 1);
  // Accepted forms are H:M, H:M:S and H:M:S.F; seconds default to 0, and F is read as a whole
  // number of milliseconds, so ".5" means 5 ms, matching the three-digit form FormatEngineTime
  // writes.
  std::string_view minute_text = rest, second_text, msec_text;
  const size_t colon2 = rest.find(':');
  if (colon2 != std::string_view::npos) {
    minute_text = rest.substr(0, colon2);
    second_text = rest.substr(colon2 + 1);
    const size_t dot = second_text.find('.');
    if (dot != std::string_view::npos) {
      msec_text = second_text.substr(dot + 1);
      second_text = second_text.substr(0, dot);
      if (msec_text.empty()) return false;
    }
    if (second_text.empty()) return false;
  }
  int hour = 0, minute = 0, second = 0, msec = 0;
  if (!ReadUnsignedPart(hour_text, hour) || !ReadUnsignedPart(minute_text, minute)) return false;
  if (!second_text.empty() && !ReadUnsignedPart(second_text, second)) return false;
  if (!msec_text.empty() && !ReadUnsignedPart(msec_text, msec)) return false;

  // 12 AM becomes hour 0, and PM adds 12 to any hour but 12, so "2:30 PM" gives 14. An hour out of
  // range after this, such as 13 PM giving 25, is refused by TryEncodeEngineTime.
  if (marker == kAm && hour == kHoursPerHalfDay) {
    hour = 0;
  } else if (marker == kPm && hour != kHoursPerHalfDay) {
    hour += kHoursPerHalfDay;
  }
  return TryEncodeEngineTime(hour, minute, second, msec, time);
}

bool TryParseTimestamp(std::string_view text, TEngineTimestamp& timestamp) {
  const std::string_view s = TrimBlanks(text);
  TEngineDate date = 0;
  TEngineTime time = 0;
  // A blank first splits off a date, and failing that the whole text is tried as a time. Text with
  // a colon but no blank is a time; anything else is a date at midnight.
  const size_t blank = s.find(' ');
  if (blank != std::string_view::npos) {
    if (TryParseDate(s.substr(0, blank), date)) {
      if (!TryParseTime(s.substr(blank + 1), time)) return false;
    } else {
      // A 12-hour time such as "2:30 PM" holds a blank too; it is a time of
      // day like any other time text.
      if (!TryParseTime(s, time)) return false;
      date = kDateDelta;
    }
  } else if (s.find(':') != std::string_view::npos) {
    if (!TryParseTime(s, time)) return false;
    date = kDateDelta;
  } else {
    if (!TryParseDate(s, date)) return false;
  }
  timestamp = MakeEngineTimestamp(date, time);
  return true;
}

bool TryParseBoolean(std::string_view text, bool& value) {
  const std::string_view s = TrimBlanks(text);
  // Only the words TRUE and FALSE are accepted, without regard to case and after trimming; 1, 0,
  // yes and no are refused.
  if (SameTextIgnoringCase(s, "TRUE")) {
    value = true;
    return true;
  }
  if (SameTextIgnoringCase(s, "FALSE")) {
    value = false;
    return true;
  }
  return false;
}

// The parts of a decimal number text: [sign] digits [. digits] [E [sign] digits].
struct TDecimalText {
  bool Negative = false;
  std::string_view IntDigits;
  std::string_view FracDigits;
  int64_t Exponent = 0;     // clamped to +-kExponentClamp
  std::string_view Number;  // the text without blanks and without a leading '+'
};

// Clamping keeps the exponent accumulator from overflowing on a very long run of exponent digits.
constexpr int64_t kExponentClamp = 1'000'000;

bool SplitDecimal(std::string_view text, TDecimalText& out) {
  std::string_view s = TrimBlanks(text);
  // from_chars takes no '+': drop it, and with it any second sign.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) return false;
  }
  // Number keeps a leading '-' and any exponent, the form from_chars parses in TryParseFloat.
  out.Number = s;
  size_t i = 0;
  if (i < s.size() && s[i] == '-') {
    out.Negative = true;
    ++i;
  }
  const size_t int_start = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  out.IntDigits = s.substr(int_start, i - int_start);
  if (i < s.size() && s[i] == '.') {
    ++i;
    const size_t frac_start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    out.FracDigits = s.substr(frac_start, i - frac_start);
  }
  // At least one digit is needed before or after the point: "5." and ".5" are accepted, "." and
  // "e5" refused.
  if (out.IntDigits.empty() && out.FracDigits.empty()) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      exp_negative = s[i] == '-';
      ++i;
    }
    const size_t exp_start = i;
    int64_t exponent = 0;
    while (i < s.size() && IsDigit(s[i])) {
      exponent = std::min<int64_t>(exponent * 10 + (s[i] - '0'), kExponentClamp);
      ++i;
    }
    // An 'E' needs exponent digits, so "1E" and "1E+" are refused, and any character left after
    // the number refuses the whole text.
    if (i == exp_start) return false;
    out.Exponent = exp_negative ? -exponent : exponent;
  }
  return i == s.size();
}

bool TryParseFloat(std::string_view text, double& value) {
  TDecimalText parts;
  // SplitDecimal first limits the text to plain decimal forms, so from_chars never sees words such
  // as "inf" or "nan".
  if (!SplitDecimal(text, parts)) return false;
  double v = 0;
  const char* first = parts.Number.data();
  const char* last = first + parts.Number.size();
  const auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Decimal exponent of the leading significant digit tells overflow from
    // underflow; a value too small for a double reads as zero.
    int64_t magnitude = 0;
    const size_t lead = parts.IntDigits.find_first_not_of('0');
    if (lead != std::string_view::npos) {
      // Example: "123e400" has IntDigits "123", whose leading digit sits at 10^2; 2 + 400 >= 0
      // means overflow, and the text is refused.
      magnitude = static_cast<int64_t>(parts.IntDigits.size() - lead) - 1;
    } else {
      const size_t frac_lead = parts.FracDigits.find_first_not_of('0');
      if (frac_lead == std::string_view::npos) {
        value = parts.Negative ? -0.0 : 0.0;
        return true;
      }
      // Example: "0.00012e-400" has FracDigits "00012" with lead 3, so magnitude is -4; -4 - 400 <
      // 0 is an underflow that yields a signed zero.
      magnitude = -static_cast<int64_t>(frac_lead) - 1;
    }
    if (magnitude + parts.Exponent >= 0) return false;
    value = parts.Negative ? -0.0 : 0.0;
    return true;
  }
  if (ec != std::errc() || ptr != last) return false;
  value = v;
  return true;
}

bool TryParseCurrency(std::string_view text, TEngineCurrency& value) {
  TDecimalText parts;
  if (!SplitDecimal(text, parts)) return false;
  // value = digits * 10^(exponent - fraction length); scaled by 10^4.
  std::string digits;
  digits.reserve(parts.IntDigits.size() + parts.FracDigits.size());
  digits.append(parts.IntDigits);
  digits.append(parts.FracDigits);
  // Leading zeros are dropped so that kept counts from the first significant digit; a text of
  // zeros only is 0 whatever its exponent.
  const size_t lead = digits.find_first_not_of('0');
  if (lead == std::string::npos) {
    value = 0;
    return true;
  }
  digits.erase(0, lead);
  // Example: "12.3456789" gives digits "123456789" (9 of them) and shift 0 - 7 + 4 = -3, so kept =
  // 6 and magnitude 123456; the first dropped digit, 7, rounds it to 123457, that is 12.3457.
  const int64_t shift =
      parts.Exponent - static_cast<int64_t>(parts.FracDigits.size()) + 4;  // 10^4 scale
  // Number of digits of the scaled value left of its point.
  const int64_t kept = static_cast<int64_t>(digits.size()) + shift;
  const uint64_t limit = parts.Negative
                             ? uint64_t{1} << 63
                             : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  constexpr int64_t kMaxDigits = std::numeric_limits<uint64_t>::digits10;  // 19
  // More than 20 integer digits cannot fit in 64 bits, and 20 are left to the overflow check
  // below; this also bounds the loop when the exponent is huge.
  if (kept > kMaxDigits + 1) return false;
  uint64_t magnitude = 0;
  // Positions past the end of digits are zeros from a positive shift: "1.5E2" has digits "15" and
  // kept 7, giving 1500000. A negative kept runs no step.
  for (int64_t k = 0; k < kept; ++k) {
    const uint64_t digit =
        k < static_cast<int64_t>(digits.size()) ? static_cast<uint64_t>(digits[k] - '0') : 0;
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // Round half away from zero on the first dropped digit.
  if (kept >= 0 && kept < static_cast<int64_t>(digits.size()) && digits[kept] >= '5') {
    if (magnitude == limit) return false;
    ++magnitude;
  }
  value = parts.Negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// width counts digits only, after any sign: year 33 with width 4 gives "0033".
void AppendPadded(std::string& out, int64_t value, int width) {
  if (value < 0) {
    out.push_back('-');
    value = -value;
  }
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof(buf), value);
  const int len = static_cast<int>(res.ptr - buf);
  for (int i = len; i < width; ++i) out.push_back('0');
  out.append(buf, res.ptr);
}

}  // namespace

bool IsValidEngineDate(int year, int month, int day) {
  // Years 1 to 9999; the month range is checked before DaysInMonth indexes its table with month -
  // 1.
  return year >= kMinYear && year <= kMaxYear && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

bool TryEncodeEngineDate(int year, int month, int day, TEngineDate& date) {
  if (!IsValidEngineDate(year, month, day)) return false;
  // DecodeEngineDate subtracts the same kDayNumberOfUnixEpoch before calling CivilFromDays,
  // undoing this offset.
  date = static_cast<TEngineDate>(DaysFromCivil(year, month, day) + kDayNumberOfUnixEpoch);
  return true;
}

void DecodeEngineDate(TEngineDate date, int& year, int& month, int& day) {
  int64_t y = 0;
  CivilFromDays(static_cast<int64_t>(date) - kDayNumberOfUnixEpoch, y, month, day);
  year = static_cast<int>(y);
}

bool TryEncodeEngineTime(int hour, int minute, int second, int msec, TEngineTime& time) {
  if (hour < 0 || hour >= kHoursPerDay || minute < 0 || minute >= kMinutesPerHour || second < 0 ||
      second >= kSecondsPerMinute || msec < 0 || msec >= kMSecsPerSecond) {
    return false;
  }
  // Milliseconds since midnight: 14:30:05.005 gives 50,400,000 + 1,800,000 + 5,000 + 5 =
  // 52,205,005.
  time = hour * kMSecsPerHour + minute * kMSecsPerMinute + second * kMSecsPerSecond + msec;
  return true;
}

TEngineTimestamp MakeEngineTimestamp(TEngineDate date, TEngineTime time) {
  // Example: date 2 and time 1,000 give 2 × 86,400,000 + 1,000 = 172,801,000.
  return static_cast<double>(date) * kMSecsPerDay + time;
}

bool SplitEngineTimestamp(TEngineTimestamp timestamp, TEngineDate& date, TEngineTime& time) {
  if (!std::isfinite(timestamp)) return false;
  // Rounding to the nearest millisecond and the limit of INT32_MAX days either way keep the int64
  // conversion and the day number in range.
  const double rounded = std::round(timestamp);
  constexpr double kLimit = static_cast<double>(std::numeric_limits<int32_t>::max()) * kMSecsPerDay;
  if (rounded > kLimit || rounded < -kLimit) return false;
  const int64_t total = static_cast<int64_t>(rounded);
  int64_t day = total / kMSecsPerDay;
  int64_t msec = total % kMSecsPerDay;
  // % truncates toward zero, so a negative remainder moves into the previous day: -1 ms gives day
  // -1 and time 86,399,999.
  if (msec < 0) {
    msec += kMSecsPerDay;
    --day;
  }
  if (day < std::numeric_limits<int32_t>::min()) return false;
  date = static_cast<TEngineDate>(day);
  time = static_cast<TEngineTime>(msec);
  return true;
}

TEngineDate ParseEngineDate(std::string_view text) {
  return ParseOrRaise(text, TryParseDate, kDateError);
}

TEngineTime ParseEngineTime(std::string_view text) {
  return ParseOrRaise(text, TryParseTime, kTimeError);
}

TEngineTimestamp ParseEngineTimestamp(std::string_view text) {
  return ParseOrRaise(text, TryParseTimestamp, kTimestampError);
}

bool ParseEngineBoolean(std::string_view text) {
  return ParseOrRaise(text, TryParseBoolean, kBooleanError);
}

double ParseEngineFloat(std::string_view text) {
  return ParseOrRaise(text, TryParseFloat, kFloatError);
}

TEngineCurrency ParseEngineCurrency(std::string_view text) {
  return ParseOrRaise(text, TryParseCurrency, kFloatError);
}

int64_t ParseEngineInteger(std::string_view text) {
  return ParseOrRaise(text, ReadInteger, kIntegerError);
}

std::string FormatEngineDate(TEngineDate date) {
  int year = 0, month = 0, day = 0;
  DecodeEngineDate(date, year, month, day);
  std::string out;
  // The year is zero-padded to four digits and month and day to two, giving YYYY-MM-DD as
  // TryParseDate reads it.
  AppendPadded(out, year, kYearDigits);
  out.push_back('-');
  AppendPadded(out, month, 2);
  out.push_back('-');
  AppendPadded(out, day, 2);
  return out;
}

std::string FormatEngineTime(TEngineTime time, bool hours24) {
  std::string out;
  int64_t v = time;
  if (v < 0) {
    out.push_back('-');
    v = -v;
  }
  const int64_t hour = v / kMSecsPerHour;
  const int64_t minute = v / kMSecsPerMinute % kMinutesPerHour;
  const int64_t second = v / kMSecsPerSecond % kSecondsPerMinute;
  const int64_t msec = v % kMSecsPerSecond;
  // The 12-hour clock shows both midnight and noon as 12 (12:15 AM is a
  // quarter past midnight, 12:15 PM a quarter past noon).
  int64_t shown_hour = hour;
  if (!hours24) {
    // Example: hour 13 shows as 01 and hour 0 as 12; the AM or PM suffix below is chosen from the
    // unreduced hour.
    if (hour > kHoursPerHalfDay - 1) shown_hour = hour - kHoursPerHalfDay;
    if (shown_hour == 0) shown_hour = kHoursPerHalfDay;
  }
  AppendPadded(out, shown_hour, 2);
  out.push_back(':');
  AppendPadded(out, minute, 2);
  // Seconds are written whenever they or the milliseconds are nonzero, so
  // that a written time always reads back as the same value; milliseconds
  // take three digits (05.005 is five seconds and five milliseconds).
  if (second != 0 || msec != 0) {
    out.push_back(':');
    AppendPadded(out, second, 2);
    if (msec != 0) {
      out.push_back('.');
      AppendPadded(out, msec, 3);
    }
  }
  if (!hours24) out.append(hour >= kHoursPerHalfDay ? " PM" : " AM");
  return out;
}

std::string FormatEngineTimestamp(TEngineTimestamp timestamp, bool hours24) {
  TEngineDate date = 0;
  TEngineTime time = 0;
  if (!SplitEngineTimestamp(timestamp, date, time)) {
    // NaN, infinities and values out of the split's range are reported with their float text, for
    // example "'NAN' is not a valid date and time".
    RaiseConvert(FormatEngineFloat(timestamp), kTimestampError);
  }
  std::string out = FormatEngineDate(date);
  // This single blank is the one TryParseTimestamp splits at; a 12-hour time's own blank before AM
  // or PM comes after it.
  out.push_back(' ');
  out.append(FormatEngineTime(time, hours24));
  return out;
}

std::string FormatEngineBoolean(bool value) {
  return value ? "True" : "False";
}

std::string FormatEngineFloat(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // -0.0 compares equal to zero, so it also comes out as "0".
  if (value == 0) return "0";
  // Shortest digits that read back as the same double.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e_pos = sci.find('e');
  std::string_view mantissa = sci.substr(0, e_pos);
  int exponent = 0;
  // from_chars takes no '+', so a plus sign on the exponent is skipped before reading it.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exponent);
  std::string out;
  if (mantissa.front() == '-') {
    out.push_back('-');
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  const int count = static_cast<int>(digits.size());
  // Fixed form for exponents -5 to 14: 1234.5 has digits "12345" and exponent 3, giving "1234.5";
  // 1.23e14 is padded with zeros to "123000000000000"; 1e-5 gives "0.00001".
  if (exponent >= kFixedNotationMinExponent && exponent < kFixedNotationMaxExponent) {
    if (exponent >= 0) {
      const int int_len = exponent + 1;
      for (int i = 0; i < int_len; ++i) out.push_back(i < count ? digits[i] : '0');
      if (count > int_len) {
        out.push_back('.');
        out.append(digits, static_cast<size_t>(int_len), std::string::npos);
      }
    } else {
      out.append("0.");
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out.append(digits);
    }
    return out;
  }
  // Otherwise one digit, the rest after a point, then E and the exponent without '+': 1.5e-6 gives
  // "1.5E-6", and 1e20 gives "1E20".
  out.push_back(digits[0]);
  if (count > 1) {
    out.push_back('.');
    out.append(digits, 1, std::string::npos);
  }
  out.push_back('E');
  out.append(std::to_string(exponent));
  return out;
}

std::string FormatEngineInteger(int64_t value) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof(buf), value);
  return std::string(buf, res.ptr);
}

bool TextToDateValue(std::string_view text, uint8_t field_type, double& value) {
  // value is left at 0 on any failure and for field types other than the three date kinds.
  value = 0;
  switch (field_type) {
    case TypeDate: {
      TEngineDate date = 0;
      if (!TryParseDate(text, date)) return false;
      value = date;
      return true;
    }
    case TypeTime: {
      TEngineTime time = 0;
      if (!TryParseTime(text, time)) return false;
      value = time;
      return true;
    }
    case TypeTimestamp: {
      TEngineTimestamp timestamp = 0;
      if (!TryParseTimestamp(text, timestamp)) return false;
      value = timestamp;
      return true;
    }
    default:
      return false;
  }
}

bool ValidateValueText(std::string_view text, uint8_t field_type) {
  // An empty text is valid for every type. The CURRENT_ keywords are compared as whole texts,
  // while the parsers trim blanks themselves.
  if (text.empty()) return true;
  int64_t integer = 0;
  switch (field_type) {
    case TypeDate: {
      TEngineDate date = 0;
      return SameTextIgnoringCase(text, "CURRENT_DATE") || TryParseDate(text, date);
    }
    case TypeTime: {
      TEngineTime time = 0;
      return SameTextIgnoringCase(text, "CURRENT_TIME") || TryParseTime(text, time);
    }
    case TypeTimestamp: {
      TEngineTimestamp timestamp = 0;
      return SameTextIgnoringCase(text, "CURRENT_TIMESTAMP") ||
             SameTextIgnoringCase(text, "CURRENT_DATE") ||
             SameTextIgnoringCase(text, "CURRENT_TIME") || TryParseTimestamp(text, timestamp);
    }
    case TypeBoolean: {
      bool value = false;
      return TryParseBoolean(text, value);
    }
    // The integer types share ReadInteger and differ only in the range checked afterwards: "40000"
    // passes for TypeWord but not for TypeSmallInt.
    case TypeSmallInt:
      return ReadInteger(text, integer) && integer >= std::numeric_limits<int16_t>::min() &&
             integer <= std::numeric_limits<int16_t>::max();
    case TypeWord:
      return ReadInteger(text, integer) && integer >= 0 &&
             integer <= std::numeric_limits<uint16_t>::max();
    case TypeInteger:
      return ReadInteger(text, integer) && integer >= std::numeric_limits<int32_t>::min() &&
             integer <= std::numeric_limits<int32_t>::max();
    case TypeLargeInt:
      return ReadInteger(text, integer);
    case TypeFloat: {
      double value = 0;
      return TryParseFloat(text, value);
    }
    case TypeBcd: {
      TEngineCurrency value = 0;
      return TryParseCurrency(text, value);
    }
    default:
      return true;
  }
}

}  // namespace strata
