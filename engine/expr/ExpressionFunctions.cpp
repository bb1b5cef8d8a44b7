// Evaluation of function nodes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "engine/base/EngineError.h"
#include "engine/base/FieldTypes.h"
#include "engine/expr/ExpValue.h"
#include "engine/expr/ExpressionEvaluator.h"
#include "engine/lang/Language.h"
#include "engine/lang/TextForms.h"

namespace strata {

namespace {

// Computes function nodes of an expression tree. EvaluateFunction evaluates a node's arguments
// through EvaluateExpression as each case needs them, and passes them to a helper that writes the
// caller's result token. Text results are either stored with PutResultText or built in place
// between ResultBuffer and FinishResultText. Date parts work on day numbers, where day 1 is a
// Monday, and on milliseconds of the day. An unknown opcode raises STRATA_SQLPARSE.
constexpr int kDaysPerWeek = 7;
constexpr int kIsoWeekThursday = 3;  // Monday + 3
constexpr int kMsPerSecond = 1000;
constexpr int kMsPerMinute = 60 * kMsPerSecond;
constexpr int kMsPerHour = 60 * kMsPerMinute;
// Round treats a currency value as a whole number of ten-thousandths, so it rounds to n places in
// units of 10^(4-n).
constexpr int kMaxCurrencyPlaces = 4;

// NULL reads as empty text, so the text functions treat NULL and '' alike.
std::string_view TextOf(const TExpToken& value) {
  return value.IsNull ? std::string_view() : value.StrView();
}

// Stores text as the function's string or memo result; NULL when empty.
void PutResultText(TExpToken& result, std::string_view text) {
  // Read before PutString rewrites the token: a string keeps the larger of this and the new size,
  // while a BLOB takes the text's length.
  const uint32_t declared = result.ValueSize;
  result.PutString(text);
  if (result.DataType == TypeBlob) {
    result.ValueSize = static_cast<uint32_t>(text.size());
  } else {
    result.ValueSize = std::max(declared, result.ValueSize);
  }
}

// Builds a text in the result's own buffer: room for n bytes and a terminator.
char* ResultBuffer(TExpToken& result, size_t n) {
  result.ReserveValue(static_cast<uint32_t>(n + 1));
  return reinterpret_cast<char*>(result.Value());
}

// A string's size counts the terminator and never falls below the declared size, while a BLOB's
// size is n. For "abc", a string declared 10 keeps size 10 and a BLOB gets 3.
void FinishResultText(TExpToken& result, size_t n) {
  result.Value()[n] = 0;
  const uint32_t declared = result.ValueSize;
  result.IsNull = n == 0;
  result.ValueSize = result.DataType == TypeBlob
                         ? static_cast<uint32_t>(n)
                         : std::max<uint32_t>(declared, static_cast<uint32_t>(n + 1));
}

// 1 is Monday and 7 is Sunday. C++ % keeps the dividend's sign, so days before day 1 are moved
// back into 0..6: day 0 gives -1, then 6, which is a Sunday.
int DayOfWeek(int32_t day_number) {
  // Day 1 (0001-01-01) was a Monday.
  const int64_t d = (static_cast<int64_t>(day_number) - 1) % kDaysPerWeek;
  return static_cast<int>(d < 0 ? d + kDaysPerWeek : d) + 1;
}

// date starts at 0, so a year that TryEncodeEngineDate cannot encode yields day 0.
int32_t FirstOfYear(int year) {
  TEngineDate date = 0;
  TryEncodeEngineDate(year, 1, 1, date);
  return date;
}

// Week 1 starts on the Monday of the week holding 4 January: the week's
// Thursday decides its year.
// Counted in 64 bits: the Thursday of a week at either end of the 32-bit day
// numbers (a damaged record) lies beyond them.
int IsoWeek(int32_t day_number) {
  // This is the Monday of the week plus three days: for a Sunday at day d, that is d - 6 + 3 = d -
  // 3.
  const int64_t thursday =
      static_cast<int64_t>(day_number) - (DayOfWeek(day_number) - 1) + kIsoWeekThursday;
  int year = 0;
  int month = 0;
  int day = 0;
  DecodeEngineDate(static_cast<TEngineDate>(
                       std::clamp<int64_t>(thursday, std::numeric_limits<TEngineDate>::min(),
                                           std::numeric_limits<TEngineDate>::max())),
                   year, month, day);
  // A Thursday on 1 to 7 January of its year gives week 1, and one on 8 to 14 January gives week
  // 2.
  return static_cast<int>((thursday - FirstOfYear(year)) / kDaysPerWeek + 1);
}

void Extract(uint8_t code, const TExpToken& value, TExpToken& result) {
  if (value.IsNull) return result.SetNull();
  // A date has time 0, so its hour, minute and second are 0. A time is paired with day kDateDelta.
  // Anything else is split as a timestamp, and the result is NULL when that fails.
  int32_t date = static_cast<int32_t>(kDateDelta);
  int32_t time = 0;
  if (value.DataType == TypeDate) {
    date = value.Get<int32_t>();
  } else if (value.DataType == TypeTime) {
    time = value.Get<int32_t>();
  } else if (!SplitEngineTimestamp(TimestampOf(value), date, time)) {
    return result.SetNull();
  }
  int year = 0;
  int month = 0;
  int day = 0;
  DecodeEngineDate(date, year, month, day);
  int32_t part = 0;
  switch (code) {
    case fnExtractYear:
      part = year;
      break;
    case fnExtractMonth:
      part = month;
      break;
    case fnExtractWeek:
      part = IsoWeek(date);
      break;
    case fnExtractDay:
      part = day;
      break;
    case fnExtractDayOfWeek:
      part = DayOfWeek(date);
      break;
    case fnExtractDayOfYear:
      part = date - FirstOfYear(year) + 1;
      break;
    case fnExtractHour:
      // 3,723,000 ms gives hour 1, minute 123,000 / 60,000 = 2 and, in the default case, second 3.
      part = time / kMsPerHour;
      break;
    case fnExtractMinute:
      part = time % kMsPerHour / kMsPerMinute;
      break;
    default:
      part = time % kMsPerMinute / kMsPerSecond;
      break;
  }
  result.DataType = TypeInteger;
  result.Put(part);
}

// Positions are 1-based: a start below 1 or NULL counts as 1, a NULL count as 0 bytes, and no
// count as the rest of the text. "hello" FROM 2 FOR 3 takes min(3, 4) bytes from index 1, giving
// "ell".
void Substring(const TExpToken& s, const TExpToken& from, const TExpToken* count,
               TExpToken& result) {
  const std::string_view text = TextOf(s);
  const int64_t length = static_cast<int64_t>(text.size());
  const int64_t p = std::max<int64_t>(1, from.IsNull ? 1 : IntegerValue(from));
  int64_t n = count ? (count->IsNull ? 0 : IntegerValue(*count)) : length - p + 1;
  n = std::max<int64_t>(0, n);
  if (p > length) return PutResultText(result, {});
  const auto start = static_cast<size_t>(p - 1);
  PutResultText(result, text.substr(start, static_cast<size_t>(std::min(n, length - p + 1))));
}

// Matches are taken left to right without overlap, so "aa" WITH "b" IN "aaa" gives "ba". Sizing
// first lets CheckComputedValueSize see the size before the buffer is reserved once.
void Replace(const TExpToken& search, const TExpToken& with, const TExpToken& in,
             TExpToken& result) {
  const std::string_view a = TextOf(search);
  const std::string_view b = TextOf(with);
  const std::string_view s = TextOf(in);
  if (a.empty() || a == b) return PutResultText(result, s);
  // First pass: the size of the result.
  size_t size = 0;
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, a.size(), a) == 0) {
      size += b.size();
      i += a.size();
    } else {
      ++size;
      ++i;
    }
  }
  CheckComputedValueSize(size);
  char* out = ResultBuffer(result, size);
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, a.size(), a) == 0) {
      // An empty view's data may be null, which memcpy does not accept even for zero bytes.
      if (!b.empty()) std::memcpy(out + n, b.data(), b.size());
      n += b.size();
      i += a.size();
    } else {
      out[n++] = s[i++];
    }
  }
  FinishResultText(result, n);
}

// Each search resumes past the last match, so "aa" in "aaaa" counts 2. With first_only it returns
// the 1-based position of the first match, or 0 if there is none: "b" in "abc" gives 2.
int32_t Occurrences(std::string_view a, std::string_view s, bool first_only) {
  if (a.empty()) return 0;
  int32_t count = 0;
  for (size_t i = s.find(a); i != std::string_view::npos; i = s.find(a, i + a.size())) {
    if (first_only) return static_cast<int32_t>(i + 1);
    ++count;
  }
  return count;
}

// Only the trim argument's first character counts, and an empty or NULL one trims nothing. BOTH
// with 'x' turns "xxaxx" into "a".
void Trim(uint8_t code, const TExpToken& character, const TExpToken& s, TExpToken& result) {
  std::string_view text = TextOf(s);
  const std::string_view c = TextOf(character);
  if (!c.empty()) {
    if (code != fnTrimTrailing) {
      while (!text.empty() && text.front() == c.front()) text.remove_prefix(1);
    }
    if (code != fnTrimLeading) {
      while (!text.empty() && text.back() == c.front()) text.remove_suffix(1);
    }
  }
  PutResultText(result, text);
}

void Abs(const TExpToken& x, TExpToken& result) {
  if (x.IsNull) return result.SetNull();
  switch (x.DataType) {
    case TypeFloat:
      result.Put(std::fabs(x.Get<double>()));
      return;
    case TypeBcd: {
      const int64_t c = CurrencyValue(x);
      // Negating through uint64_t wraps instead of overflowing a signed value.
      PutCurrency(result, c < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(c)) : c);
      return;
    }
    default: {
      const int64_t v = IntegerValue(x);
      PutInteger(result, v < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : v);
      return;
    }
  }
}

void Round(const TExpToken& x, const TExpToken* places, TExpToken& result) {
  if (x.IsNull) return result.SetNull();
  const int64_t n = places && !places->IsNull ? IntegerValue(*places) : 0;
  if (x.DataType == TypeBcd) {
    const int64_t c = CurrencyValue(x);
    int64_t unit = 1;
    for (int64_t i = std::clamp<int64_t>(n, 0, kMaxCurrencyPlaces); i < kMaxCurrencyPlaces; ++i) {
      unit *= 10;
    }
    // In 128 bits the magnitude plus half a unit cannot overflow. 12345 to 2 places is (12345 +
    // 50) / 100 * 100 = 12300, and -12355 becomes -12400. A result beyond 64 bits gives NULL.
    const __int128 magnitude = c < 0 ? -static_cast<__int128>(c) : c;
    const __int128 rounded = (magnitude + unit / 2) / unit * unit;
    const __int128 signed_rounded = c < 0 ? -rounded : rounded;
    if (signed_rounded > INT64_MAX || signed_rounded < INT64_MIN) return result.SetNull();
    PutCurrency(result, static_cast<int64_t>(signed_rounded));
    return;
  }
  // Half away from zero at n places. The scale is a power of ten, exact up
  // to 22 places: multiplying by 0.1 n times would leave the result a few
  // units off in its last digit (1.2300000000000002 for 1.2345 to 2 places).
  const double v = DoubleValue(x);
  const double scale = std::pow(10.0, static_cast<double>(n));
  // Adding 0.5 with the value's sign and then truncating takes halves away from zero: 2.5 gives 3
  // and -2.5 gives -3. A negative n rounds to tens, hundreds and so on. Zero, including negative
  // zero, gives +0.
  const double rounded = v == 0 ? 0.0 : std::trunc(v * scale + (v < 0 ? -0.5 : 0.5)) / scale;
  PutNumber(result, rounded);
}

// IF, IFNULL and COALESCE: the chosen value converted to the node's type.
void PutChosen(const TExpToken& chosen, TExpToken& result) {
  ConvertValue(chosen, result);
}

}  // namespace

void EvaluateFunction(const TExpToken& node, const TEvaluationContext& context, TExpToken& result) {
  // Arguments are evaluated lazily, so IF evaluates only its chosen branch and COALESCE stops at
  // the first non-NULL argument.
  const auto arg = [&](size_t i) { return EvaluateExpression(*node.Args.at(i), context); };
  switch (node.OpCode) {
    case fnUpper:
    case fnLower: {
      const TExpTokenPtr s = arg(0);
      const std::string_view text = TextOf(*s);
      // The text is copied into the result's buffer, then case-mapped in place under the context's
      // language and sort ids.
      char* out = ResultBuffer(result, text.size());
      if (!text.empty()) std::memcpy(out, text.data(), text.size());
      out[text.size()] = 0;
      auto* bytes = reinterpret_cast<uint8_t*>(out);
      if (node.OpCode == fnUpper) {
        LanguageUpperCase(context.LanguageId, context.SortId, bytes, text.size());
      } else {
        LanguageLowerCase(context.LanguageId, context.SortId, bytes, text.size());
      }
      FinishResultText(result, text.size());
      return;
    }
    case fnSubstring: {
      const TExpTokenPtr s = arg(0);
      const TExpTokenPtr from = arg(1);
      const TExpTokenPtr count = node.Args.size() > 2 ? arg(2) : nullptr;
      Substring(*s, *from, count.get(), result);
      return;
    }
    case fnReplace: {
      const TExpTokenPtr a = arg(0);
      const TExpTokenPtr b = arg(1);
      const TExpTokenPtr s = arg(2);
      Replace(*a, *b, *s, result);
      return;
    }
    case fnPos:
    case fnOccurs: {
      const TExpTokenPtr a = arg(0);
      const TExpTokenPtr s = arg(1);
      result.DataType = TypeInteger;
      result.Put(s->IsNull ? 0 : Occurrences(TextOf(*a), TextOf(*s), node.OpCode == fnPos));
      return;
    }
    case fnTrimLeading:
    case fnTrimTrailing:
    case fnTrimBoth: {
      const TExpTokenPtr c = arg(0);
      const TExpTokenPtr s = arg(1);
      Trim(node.OpCode, *c, *s, result);
      return;
    }
    case fnLength: {
      const TExpTokenPtr s = arg(0);
      result.DataType = TypeInteger;
      if (s->IsNull) return result.SetNull();
      result.Put(static_cast<int32_t>(TextOf(*s).size()));
      return;
    }
    case fnCast: {
      const TExpTokenPtr v = arg(0);
      ConvertValue(*v, result);
      return;
    }
    case fnIf:
    case fnIfNull: {
      const TExpTokenPtr condition = arg(0);
      // For IF, a NULL or zero condition takes the third argument. IFNULL takes the second
      // argument when its first is NULL.
      const bool first = node.OpCode == fnIf ? !condition->IsNull && IntegerValue(*condition) != 0
                                             : condition->IsNull;
      PutChosen(*arg(first ? 1 : 2), result);
      return;
    }
    case fnCoalesce:
      for (size_t i = 0; i < node.Args.size(); ++i) {
        const TExpTokenPtr v = arg(i);
        if (!v->IsNull) return PutChosen(*v, result);
      }
      result.SetNull();
      return;
    case fnAbs:
      Abs(*arg(0), result);
      return;
    case fnRound: {
      const TExpTokenPtr x = arg(0);
      const TExpTokenPtr places = node.Args.size() > 1 ? arg(1) : nullptr;
      Round(*x, places.get(), result);
      return;
    }
    case fnTextSearch:
    case fnTextOccurs:
      // Answered by a full-text word index; a table without one has no words.
      PutInteger(result, 0);
      return;
    default:
      // The extract codes run contiguously from fnExtractYear to fnExtractSecond, in the parser's
      // part order.
      if (node.OpCode >= fnExtractYear && node.OpCode <= fnExtractSecond) {
        Extract(node.OpCode, *arg(0), result);
        return;
      }
      RaiseEngineError(STRATA_SQLPARSE, {.DetailText = "Internal error: function '" + node.Text +
                                                       "' specified illegally"});
  }
}

}  // namespace strata
