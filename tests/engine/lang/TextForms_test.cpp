// Text forms of engine values: readers, writers, field text validation and
// their independence from the process locale.

#include "engine/lang/TextForms.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <string>

#include "engine/base/FieldTypes.h"

namespace strata {
namespace {

// Times of day are counted in milliseconds since midnight; these are the sizes of an hour, a
// minute and a second.
constexpr int32_t H = 3'600'000;
constexpr int32_t M = 60'000;
constexpr int32_t S = 1'000;

// Uses EXPECT rather than ASSERT, so an invalid date fails the test but still returns 0 and lets
// the caller go on.
TEngineDate Day(int y, int m, int d) {
  TEngineDate date = 0;
  EXPECT_TRUE(TryEncodeEngineDate(y, m, d, date)) << y << "-" << m << "-" << d;
  return date;
}

// The message of the EConvertError a call throws, or "<no error>".
template <typename F>
std::string ErrorOf(F f) {
  // Only EConvertError is caught; any other exception escapes and fails the calling test on its
  // own.
  try {
    f();
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "<no error>";
}

// Day numbers start at 1 for 0001-01-01. The loop decodes each number and encodes it back. Days
// 59, 60 and 61 straddle the end of February in year 1, which is not a leap year: 59 is Feb 28 and
// 60 is Mar 1.
TEST(EngineDateTest, CalendarAnchors) {
  EXPECT_EQ(Day(1899, 12, 30), kDateDelta);
  EXPECT_EQ(Day(1, 1, 1), 1);
  EXPECT_EQ(Day(9999, 12, 31), kMaxDateValue);
  EXPECT_EQ(Day(2003, 1, 31), 731246);
  EXPECT_EQ(Day(2000, 2, 29), 730179);
  for (TEngineDate d : {1, 59, 60, 61, 693594, 730179, 731246, 3652059}) {
    int y = 0, m = 0, dd = 0;
    DecodeEngineDate(d, y, m, dd);
    EXPECT_EQ(Day(y, m, dd), d);
  }
}

// A date is year-month-day joined by hyphens, with any number of digits per part and blanks
// trimmed at both ends. "03" is year 3, not a two-digit shorthand.
TEST(EngineDateTest, ReadsValidDates) {
  struct Case {
    const char* text;
    int y, m, d;
  };
  const Case cases[] = {
      {"2003-1-5", 2003, 1, 5},      {"2003-01-31", 2003, 1, 31},   {"03-01-05", 3, 1, 5},
      {"2000-02-29", 2000, 2, 29},   {"0001-01-01", 1, 1, 1},       {"9999-12-31", 9999, 12, 31},
      {" 2003-01-31 ", 2003, 1, 31}, {"2003-001-0005", 2003, 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseEngineDate(c.text), Day(c.y, c.m, c.d));
  }
}

// The message quotes the input exactly, even when it is empty. The cases reject: another
// separator, missing or extra parts, days the month lacks (1900 is no leap year), year 0 or past
// 9999, signs, inner blanks, a digit run too long for any number, and a trailing time.
TEST(EngineDateTest, RejectsInvalidDatesWithTheText) {
  const char* cases[] = {
      "2003/01/05",       "2003-01",     "",
      "2003-02-29",       "1900-02-29",  "0-01-01",
      "10000-1-1",        "2003-13-01",  "2003-00-10",
      "2003-01-32",       "2003-01-00",  "2003--01-05",
      "2003-01-05-07",    "-2003-01-05", "2003-1a-5",
      "2003-01-+5",       "2003- 1-5",   "99999999999999999999-01-01",
      "2003-01-31 14:30",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ErrorOf([&] { ParseEngineDate(text); }),
              std::string("'") + text + "' is not a valid date");
  }
}

// A time is hours and minutes, then optional seconds and milliseconds, then an optional AM or PM
// in any case, with or without a blank before it. Under AM and PM, 12 maps to hour 0 or 12.
TEST(EngineTimeTest, ReadsValidTimes) {
  struct Case {
    const char* text;
    int32_t ms;
  };
  const Case cases[] = {
      {"2:30 PM", 14 * H + 30 * M},
      {"2:30pm", 14 * H + 30 * M},
      {"12:15 AM", 15 * M},
      {"12:15 am", 15 * M},
      {"12:15 PM", 12 * H + 15 * M},
      {"0:00 AM", 0},
      {"1:05:07 PM", 13 * H + 5 * M + 7 * S},
      {"14:30:05.250", 14 * H + 30 * M + 5 * S + 250},
      {"14:30", 14 * H + 30 * M},
      {" 14:30 ", 14 * H + 30 * M},
      {"0:0", 0},
      {"23:59:59.999", 24 * H - 1},
      // Milliseconds are a plain count: ".5" is five of them.
      {"10:00:05.5", 10 * H + 5 * S + 5},
      {"10:00:05.005", 10 * H + 5 * S + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseEngineTime(c.text), c.ms);
  }
}

// The cases reject: hour 24, minute or second 60, 1000 ms or more, PM after hour 13, an empty part
// after a colon or dot, a lone suffix, an unknown suffix, a sign, two suffixes, a fourth field, an
// inner blank, two dots and an overflowing hour.
TEST(EngineTimeTest, RejectsInvalidTimesWithTheText) {
  const char* cases[] = {
      "1430",          "",         "24:00",        "14:60",          "14:30:60",
      "14:30:05.1000", "13:00 PM", "14:",          "14:30:",         "14:30:05.",
      ":30",           "AM",       "14:30 XM",     "-1:30",          "2:30 AM PM",
      "14:30:05:07",   "1 4:30",   "14:30:05.2.5", "99999999999:00",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ErrorOf([&] { ParseEngineTime(text); }),
              std::string("'") + text + "' is not a valid time");
  }
}

// Date and time are split by one or more blanks. A time alone takes the kDateDelta day, and a date
// alone takes 0 ms.
TEST(EngineTimestampTest, ReadsDateTimeAndEitherAlone) {
  struct Case {
    const char* text;
    TEngineDate date;
    int32_t ms;
  };
  const Case cases[] = {
      {"2003-01-31 14:30", 731246, 14 * H + 30 * M},
      {"2003-01-31  14:30:05.250", 731246, 14 * H + 30 * M + 5 * S + 250},
      {"2003-01-31 2:30 PM", 731246, 14 * H + 30 * M},
      {"14:30", kDateDelta, 14 * H + 30 * M},
      {"2003-01-31", 731246, 0},
      // A 12-hour time alone holds a blank but is still a time of day.
      {"2:30 PM", kDateDelta, 14 * H + 30 * M},
      {"12:15 AM", kDateDelta, 15 * M},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseEngineTimestamp(c.text), MakeEngineTimestamp(c.date, c.ms));
  }
}

// Every failure uses the timestamp wording, even when only the date part is bad ("2003-13-01"). A
// time written before its date is rejected.
TEST(EngineTimestampTest, RejectsInvalidTimestampsWithTheText) {
  const char* cases[] = {"2003-01-31 25:00", "2003-13-01",       "garbage", "",
                         "2003-01-31 x",     "14:30 2003-01-31", "1430"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ErrorOf([&] { ParseEngineTimestamp(text); }),
              std::string("'") + text + "' is not a valid date and time");
  }
}

// Only the exact words true and false are read, in any case. Formatting writes them capitalized.
TEST(EngineBooleanTest, ReadsTrueAndFalseInAnyCase) {
  for (const char* t : {"true", "TRUE", "True", "tRuE"}) EXPECT_TRUE(ParseEngineBoolean(t)) << t;
  for (const char* t : {"false", "FALSE", "False"}) EXPECT_FALSE(ParseEngineBoolean(t)) << t;
  for (const char* t : {"yes", "", "1", "0", "tru", "truee", "T"}) {
    EXPECT_EQ(ErrorOf([&] { ParseEngineBoolean(t); }),
              std::string("'") + t + "' is not a valid boolean");
  }
  EXPECT_EQ(FormatEngineBoolean(true), "True");
  EXPECT_EQ(FormatEngineBoolean(false), "False");
}

// The sign and the digits on either side of the point are each optional, but a digit must appear
// somewhere, and an exponent needs digits of its own. An underflow such as 1e-400 reads as 0,
// while the overflow 1e400 is an error, as are inf, nan and hex.
TEST(EngineNumberTest, ReadsFloats) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"1.5", 1.5},
      {"-1.5", -1.5},
      {"+2", 2},
      {".5", 0.5},
      {"5.", 5},
      {"1e3", 1000},
      {"1.5E-3", 0.0015},
      {"  7 ", 7},
      {"1e-400", 0.0},
      {"0", 0},
      {"0.1", 0.1},
      {"1E+2", 100},
      {"000123.4500", 123.45},
      {"-.5", -0.5},
      {"+.5", 0.5},
      {"1.e2", 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseEngineFloat(c.text), c.value);
  }
  const char* invalid[] = {"1,5", "",  "abc", "1.5.5", "inf", "nan", "1e",  "0x10",  "1e400", "--1",
                           "1 5", ".", "e5",  "-",     "+-1", "-+1", "++1", "1e+-2", "1e5.5"};
  for (const char* text : invalid) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ErrorOf([&] { ParseEngineFloat(text); }),
              std::string("'") + text + "' is not a valid floating point value");
  }
}

// Currency is held as an int64 scaled by 10000. The fifth decimal rounds half away from zero:
// 1.23455 becomes 12346 and -1.23455 becomes -12346. The bounds are the int64 limits divided by
// 10000. Text one unit past the bound, or one that rounds past it, is rejected with the floating
// point message.
TEST(EngineNumberTest, ReadsCurrencyRoundedToFourPlaces) {
  struct Case {
    const char* text;
    int64_t scaled;
  };
  const Case cases[] = {
      {"1.5", 15000},
      {"1.23456", 12346},
      {"1.23455", 12346},
      {"-1.23455", -12346},
      {"1.23454", 12345},
      {"1e2", 1000000},
      {"0.00005", 1},
      {"0.000049999999999999999999", 0},
      {"-0", 0},
      {"922337203685477.5807", std::numeric_limits<int64_t>::max()},
      {"-922337203685477.5808", std::numeric_limits<int64_t>::min()},
      {"0.1", 1000},  // exact, unlike a double
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseEngineCurrency(c.text), c.scaled);
  }
  for (const char* text :
       {"922337203685477.5808", "922337203685477.58075", "1e30", "1,5", "", "abc"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ErrorOf([&] { ParseEngineCurrency(text); }),
              std::string("'") + text + "' is not a valid floating point value");
  }
}

// The full int64 range is accepted, and one past the maximum is rejected. The minimum is checked
// when written because its magnitude has no positive int64.
TEST(EngineNumberTest, ReadsIntegers) {
  EXPECT_EQ(ParseEngineInteger("42"), 42);
  EXPECT_EQ(ParseEngineInteger("-42"), -42);
  EXPECT_EQ(ParseEngineInteger("+7"), 7);
  EXPECT_EQ(ParseEngineInteger(" 12 "), 12);
  EXPECT_EQ(ParseEngineInteger("9223372036854775807"), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(ParseEngineInteger("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  for (const char* text : {"9223372036854775808", "1.0", "", "-", "12a", "0x10", "1e3"}) {
    EXPECT_EQ(ErrorOf([&] { ParseEngineInteger(text); }),
              std::string("'") + text + "' is not a valid integer value");
  }
  EXPECT_EQ(FormatEngineInteger(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
}

// The year is always padded to four digits. Day 0, the day before 0001-01-01, writes as year 0000
// even though the date reader rejects year 0.
TEST(EngineFormatTest, WritesDates) {
  EXPECT_EQ(FormatEngineDate(Day(2003, 1, 31)), "2003-01-31");
  EXPECT_EQ(FormatEngineDate(Day(33, 1, 5)), "0033-01-05");
  EXPECT_EQ(FormatEngineDate(Day(1, 1, 1)), "0001-01-01");
  EXPECT_EQ(FormatEngineDate(kDateDelta), "1899-12-30");
  EXPECT_EQ(FormatEngineDate(kMaxDateValue), "9999-12-31");
  // Day numbers no date text reads still write without failing.
  EXPECT_EQ(FormatEngineDate(0), "0000-12-31");
  EXPECT_FALSE(FormatEngineDate(std::numeric_limits<int32_t>::min()).empty());
  EXPECT_FALSE(FormatEngineDate(std::numeric_limits<int32_t>::max()).empty());
}

// The 24-hour form writes HH:MM, adds seconds only when seconds or milliseconds are non-zero, and
// writes milliseconds as three digits. The 12-hour form pads the hour, writes midnight as 12 AM,
// and writes noon hours as 12 PM.
TEST(EngineFormatTest, WritesTimes) {
  struct Case {
    int32_t ms;
    const char* h24;
    const char* h12;
  };
  const Case cases[] = {
      {14 * H + 30 * M, "14:30", "02:30 PM"},
      {14 * H + 30 * M + 5 * S, "14:30:05", "02:30:05 PM"},
      {14 * H + 30 * M + 5 * S + 250, "14:30:05.250", "02:30:05.250 PM"},
      {0, "00:00", "12:00 AM"},
      {15 * M, "00:15", "12:15 AM"},
      {12 * H + 15 * M, "12:15", "12:15 PM"},
      {11 * H + 59 * M, "11:59", "11:59 AM"},
      {24 * H - 1, "23:59:59.999", "11:59:59.999 PM"},
      // Milliseconds are kept even when the seconds are zero, and written
      // with three digits, so that the text reads back as the same time.
      {10 * H + 500, "10:00:00.500", "10:00:00.500 AM"},
      {10 * H + 5 * S + 5, "10:00:05.005", "10:00:05.005 AM"},
      {10 * H + 5 * S + 50, "10:00:05.050", "10:00:05.050 AM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.h24);
    EXPECT_EQ(FormatEngineTime(c.ms), c.h24);
    EXPECT_EQ(FormatEngineTime(c.ms, false), c.h12);
  }
}

// Covers millisecond edges, the noon boundary and the last millisecond of the day, in both clock
// forms and inside a timestamp on 2003-01-31.
TEST(EngineFormatTest, WrittenTimesReadBackUnchanged) {
  for (int32_t ms : {0, 1, 5, 50, 500, 999, 1000, 1001, 59'999, 60'000, 12 * H, 12 * H + 1,
                     13 * H + 7 * M + 500, 24 * H - 1}) {
    SCOPED_TRACE(ms);
    EXPECT_EQ(ParseEngineTime(FormatEngineTime(ms)), ms);
    EXPECT_EQ(ParseEngineTime(FormatEngineTime(ms, false)), ms);
    const TEngineTimestamp ts = MakeEngineTimestamp(731246, ms);
    EXPECT_EQ(ParseEngineTimestamp(FormatEngineTimestamp(ts)), ts);
  }
}

// Midnight still writes its 00:00. Values with no calendar date (NaN, infinity, 1e300) must throw
// EConvertError, since ErrorOf lets every other exception escape.
TEST(EngineFormatTest, WritesTimestamps) {
  EXPECT_EQ(FormatEngineTimestamp(MakeEngineTimestamp(731246, 14 * H + 30 * M)),
            "2003-01-31 14:30");
  EXPECT_EQ(FormatEngineTimestamp(MakeEngineTimestamp(731246, 0)), "2003-01-31 00:00");
  EXPECT_EQ(FormatEngineTimestamp(MakeEngineTimestamp(731246, 14 * H), false),
            "2003-01-31 02:00 PM");
  // Fractions of a millisecond round to the nearest one.
  EXPECT_EQ(FormatEngineTimestamp(MakeEngineTimestamp(731246, 0) + 999.6), "2003-01-31 00:00:01");
  for (double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300}) {
    EXPECT_NE(ErrorOf([&] { FormatEngineTimestamp(bad); }), "<no error>");
  }
}

// Whole numbers up to 15 digits are written plainly, and from 1e15 on with an upper-case E, no
// plus sign and no padding. 0.00001 stays plain while 1.5e-7 switches to the exponent form.
// Negative zero writes as "0", and NAN and INF are text that ParseEngineFloat rejects.
TEST(EngineFormatTest, WritesFloats) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1.5, "1.5"},
      {0.1, "0.1"},
      {-2, "-2"},
      {100000, "100000"},
      {123456789012345, "123456789012345"},
      {1e15, "1E15"},
      {1e20, "1E20"},
      {-1.25e100, "-1.25E100"},
      {1.5e-7, "1.5E-7"},
      {0.00001, "0.00001"},
      {0.000012, "0.000012"},
      {0, "0"},
      {-0.0, "0"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatEngineFloat(c.value), c.text);
  }
}

// Enough digits must be written to read back the very same double. Cases include 0.1 + 0.2, the
// largest and smallest magnitudes and a subnormal.
TEST(EngineFormatTest, WrittenFloatsReadBackUnchanged) {
  for (double v : {0.1 + 0.2, 1.0 / 3, -2.0 / 3, 1e-5, 9.999999999999999e14, 1e15,
                   std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
                   std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
                   -1e-300, 123456.789}) {
    SCOPED_TRACE(FormatEngineFloat(v));
    EXPECT_EQ(ParseEngineFloat(FormatEngineFloat(v)), v);
  }
}

// The target type picks the reader: a date alone, a time alone, or a timestamp that also takes
// either part alone. A timestamp text for TypeDate fails, and so does any type that is not
// date-like. Each failing case expects value 0.
TEST(TextToDateValueTest, ConvertsByTargetType) {
  struct Case {
    const char* text;
    uint8_t type;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {"2003-01-31", TypeDate, true, 731246},
      {"14:30", TypeTime, true, 14.0 * H + 30 * M},
      {"2003-01-31 14:30", TypeTimestamp, true, MakeEngineTimestamp(731246, 14 * H + 30 * M)},
      {"14:30", TypeTimestamp, true, MakeEngineTimestamp(kDateDelta, 14 * H + 30 * M)},
      {"2003-01-31", TypeTimestamp, true, MakeEngineTimestamp(731246, 0)},
      {"2003-01-31 14:30", TypeDate, false, 0},
      {"2003-01-31", TypeTime, false, 0},
      {"1430", TypeTime, false, 0},
      {"2003-01-31", TypeString, false, 0},
      {"2003-01-31", TypeInteger, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " as type " + std::to_string(c.type));
    // Preset to 123 so that the check shows whether the call wrote value, including on failure.
    double value = 123;
    EXPECT_EQ(TextToDateValue(c.text, c.type, value), c.ok);
    EXPECT_EQ(value, c.value);
  }
}

// Empty text passes for every type tried. The CURRENT_ keywords match in any case; a date takes
// only CURRENT_DATE, a time only CURRENT_TIME, and a timestamp all three. Integer types are
// bounded by their own width: 16-bit signed, 16-bit unsigned, 32-bit and 64-bit. TypeBcd follows
// the currency reader, so 1e30 fails.
TEST(ValidateValueTextTest, AcceptsByFieldType) {
  struct Case {
    const char* text;
    uint8_t type;
    bool ok;
  };
  const Case cases[] = {
      {"", TypeDate, true},
      {"", TypeBoolean, true},
      {"", TypeInteger, true},
      {"current_date", TypeDate, true},
      {"CURRENT_DATE", TypeDate, true},
      {"CURRENT_TIME", TypeDate, false},
      {"CURRENT_TIMESTAMP", TypeDate, false},
      {"2003-01-31", TypeDate, true},
      {"2003-02-30", TypeDate, false},
      {"CURRENT_TIME", TypeTime, true},
      {"Current_Time", TypeTime, true},
      {"CURRENT_DATE", TypeTime, false},
      {"2:30 PM", TypeTime, true},
      {"1430", TypeTime, false},
      {"CURRENT_TIMESTAMP", TypeTimestamp, true},
      {"current_date", TypeTimestamp, true},
      {"CURRENT_TIME", TypeTimestamp, true},
      {"2003-01-31", TypeTimestamp, true},
      {"14:30", TypeTimestamp, true},
      {"2:30 PM", TypeTimestamp, true},
      {"2003-01-31 14:30", TypeTimestamp, true},
      {"2003-01-31 14:61", TypeTimestamp, false},
      {"true", TypeBoolean, true},
      {"FALSE", TypeBoolean, true},
      {"yes", TypeBoolean, false},
      {"-32768", TypeSmallInt, true},
      {"32767", TypeSmallInt, true},
      {"32768", TypeSmallInt, false},
      {"-32769", TypeSmallInt, false},
      {"0", TypeWord, true},
      {"65535", TypeWord, true},
      {"65536", TypeWord, false},
      {"-1", TypeWord, false},
      {"2147483647", TypeInteger, true},
      {"-2147483648", TypeInteger, true},
      {"2147483648", TypeInteger, false},
      {"12.5", TypeInteger, false},
      {"9223372036854775807", TypeLargeInt, true},
      {"9223372036854775808", TypeLargeInt, false},
      {"1.5", TypeFloat, true},
      {"-1.5E10", TypeFloat, true},
      {"1,5", TypeFloat, false},
      {"1.23456", TypeBcd, true},
      {"1e30", TypeBcd, false},
      {"abc", TypeBcd, false},
      {"anything at all", TypeString, true},
      {"anything", TypeBytes, true},
      {"anything", TypeBlob, true},
      {"anything", TypeLongWord, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " as type " + std::to_string(c.type));
    EXPECT_EQ(ValidateValueText(c.text, c.type), c.ok);
  }
}

// A text accepted for a date, time or timestamp field must also convert when
// it is applied, else a table would open and then fail on its first insert.
TEST(ValidateValueTextTest, AcceptedDateTextsConvert) {
  // Each text must get the same answer from the validator and the converter for every date-like
  // type. For example, "14:30" must be refused by both for TypeDate, or accepted by both.
  const char* texts[] = {"2003-01-31",        "14:30",    "2:30 PM",
                         "12:15 am",          "2003-1-5", "2003-01-31 14:30:05.250",
                         "2003-01-31 2:30 PM"};
  for (uint8_t type : {TypeDate, TypeTime, TypeTimestamp}) {
    for (const char* text : texts) {
      SCOPED_TRACE(std::string(text) + " as type " + std::to_string(type));
      double value = 0;
      EXPECT_EQ(ValidateValueText(text, type), TextToDateValue(text, type, value));
    }
  }
}

// Numbers read and write with "." whatever the process locale says.
void ExpectLocaleIndependentNumbers() {
  EXPECT_EQ(ParseEngineFloat("1.5"), 1.5);
  EXPECT_EQ(FormatEngineFloat(1.5), "1.5");
  EXPECT_EQ(FormatEngineFloat(-1234567.25), "-1234567.25");
  EXPECT_EQ(ParseEngineCurrency("1.5"), 15000);
  // A comma is refused even while the locale under test uses it as its own decimal point.
  EXPECT_NE(ErrorOf([] { ParseEngineFloat("1,5"); }), "<no error>");
  EXPECT_TRUE(ValidateValueText("1.5", TypeFloat));
  EXPECT_FALSE(ValidateValueText("1,5", TypeFloat));
  EXPECT_EQ(FormatEngineTimestamp(MakeEngineTimestamp(731246, 14 * H + 5 * S + 250)),
            "2003-01-31 14:00:05.250");
}

// A numpunct facet with a comma decimal point and dot thousands grouped by three, used to stand
// for a comma-decimal locale without needing one installed.
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(EngineLocaleTest, CommaDecimalInTheGlobalLocale) {
  // std::locale::global returns the previous global locale, which is put back below.
  // ExpectLocaleIndependentNumbers uses only EXPECT checks, so the restore runs even when a check
  // fails.
  const std::locale saved = std::locale::global(std::locale(std::locale(), new CommaDecimal));
  ExpectLocaleIndependentNumbers();
  std::locale::global(saved);
}

TEST(EngineLocaleTest, CommaDecimalInTheCLocale) {
  // The name is copied into a std::string because the pointer setlocale returns may be overwritten
  // by the later setlocale calls.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  bool comma = false;
  // Installed locale names differ between machines, so several are tried. One counts only if its
  // decimal_point really is a comma.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"}) {
    if (std::setlocale(LC_ALL, name) != nullptr &&
        std::string(std::localeconv()->decimal_point) == ",") {
      comma = true;
      break;
    }
  }
  // The old locale is restored before skipping, because GTEST_SKIP returns from the test body and
  // the restore at the end would not run.
  if (!comma) {
    std::setlocale(LC_ALL, saved.c_str());
    GTEST_SKIP() << "no locale with a decimal comma is installed on this machine";
  }
  ExpectLocaleIndependentNumbers();
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace strata
