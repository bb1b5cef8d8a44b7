// Evaluation of typed trees: the NULL rules of every operator family,
// arithmetic with dates and times, every function, LIKE and CAST.
#include "engine/expr/ExpressionEvaluator.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "ExpressionTestSupport.h"

namespace strata {
namespace {

using expr_testing::Evaluate;
using expr_testing::TestTable;
using expr_testing::TTestRecord;

// The value of a column-free text in a printable form.
std::string ValueOf(const std::string& text) {
  // NULL is checked before the type, so a NULL of any type prints as NULL. Decimals print through
  // CurrencyValue scaled by 10^4: 1.25 * 2 prints as BCD 25000.
  TExpTokenPtr v = Evaluate(text);
  if (v->IsNull) return "NULL";
  switch (v->DataType) {
    case TypeString:
      return "'" + std::string(v->StrView()) + "'";
    case TypeBoolean:
      return v->Get<uint16_t>() ? "TRUE" : "FALSE";
    case TypeFloat:
      return FormatEngineFloat(v->Get<double>());
    case TypeDate:
      return FormatEngineDate(v->Get<int32_t>());
    case TypeTime:
      return FormatEngineTime(v->Get<int32_t>());
    case TypeTimestamp:
      return FormatEngineTimestamp(v->Get<double>());
    case TypeBcd:
      return "BCD " + std::to_string(CurrencyValue(*v));
    default:
      return std::to_string(IntegerValue(*v));
  }
}

// SCOPED_TRACE puts the expression text in every failure, so each case in a list can be told
// apart.
void ExpectValues(const std::initializer_list<expr_testing::TTextCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ValueOf(c.Text), c.Expected);
  }
}

// Integer division yields a float (5 / 2 is 2.5). Two 32-bit operands wrap, but a literal beyond
// 32 bits keeps the sum wide. Division by zero and any NULL operand give NULL, while || treats
// NULL as empty. A date plus an integer adds days, and a date minus a date gives days (28 in
// February 2003). A time plus 1000 adds one second, so time arithmetic is in milliseconds. A
// timestamp minus a timestamp is also in milliseconds: 25 hours is 90000000. A timestamp minus a
// date gives days, and a timestamp minus a time gives milliseconds.
TEST(ExpressionEvaluatorTest, Arithmetic) {
  ExpectValues({
      {"5 / 2", "2.5"},
      {"5 * 2", "10"},
      {"2147483647 + 1", "-2147483648"},  // 32-bit arithmetic wraps
      {"2147483648 + 1", "2147483649"},
      {"1 / 0", "NULL"},
      {"1.5 / 0", "NULL"},
      {"1 + NULL", "NULL"},
      {"-(3)", "-3"},
      {"'ab' + 'cd'", "'abcd'"},
      {"'ab' || NULL", "'ab'"},
      {"CAST('1.25' AS DECIMAL(10, 2)) * 2", "BCD 25000"},
      {"CAST('1.25' AS DECIMAL(10, 2)) + 1", "BCD 22500"},
      {"CAST('1' AS DECIMAL(10, 2)) / 3", "BCD 3300"},  // kept with the result's 2 places
      {"CAST('2003-01-31' AS DATE) + 1", "2003-02-01"},
      {"1 + CAST('2003-01-31' AS DATE)", "2003-02-01"},
      {"CAST('2003-03-01' AS DATE) - CAST('2003-02-01' AS DATE)", "28"},
      {"CAST('2003-03-01' AS DATE) - 1", "2003-02-28"},
      {"CAST('10:00' AS TIME) + 1000", "10:00:01"},
      {"CAST('10:00:01' AS TIME) - CAST('10:00' AS TIME)", "1000"},
      {"CAST('2003-01-02 10:00' AS TIMESTAMP) - CAST('2003-01-01 09:00' AS TIMESTAMP)", "90000000"},
      {"CAST('2003-01-02 10:00' AS TIMESTAMP) + 1", "2003-01-03 10:00"},
      {"CAST('2003-01-02 10:00' AS TIMESTAMP) - CAST('2002-12-30' AS DATE)", "3"},
      {"CAST('2003-01-02 10:00' AS TIMESTAMP) - CAST('09:00' AS TIME)", "3600000"},
  });
}

// SUBSTRING counts from 1 and treats FROM 0 like FROM 1. A start past the end or a negative FOR
// gives NULL. REPLACE works left to right without overlap, so 'aa' in 'aaa' leaves 'ba'. An empty
// result gives NULL, and so does TRIM down to nothing. POS is 1-based and returns 0 when the text
// is absent or the needle is empty. OCCURS counts without overlap ('ana' in 'banana' is 1) and
// gives 0 for a NULL text, where LENGTH gives NULL. ROUND takes halves away from zero. IFNULL(a,
// b, c) yields b when a is NULL and c otherwise.
TEST(ExpressionEvaluatorTest, Functions) {
  ExpectValues({
      {"UPPER('abc')", "'ABC'"},
      {"LOWER('AbC')", "'abc'"},
      {"SUBSTRING('abcdef' FROM 0 FOR 2)", "'ab'"},
      {"SUBSTRING('abcdef' FROM 1 FOR 2)", "'ab'"},
      {"SUBSTRING('abcdef' FROM 5)", "'ef'"},
      {"SUBSTRING('abcdef' FROM 9)", "NULL"},
      {"SUBSTRING('abcdef' FROM 2 FOR -1)", "NULL"},
      {"REPLACE('a' WITH 'xy' IN 'banana')", "'bxynxynxy'"},
      {"REPLACE('aa' WITH 'b' IN 'aaa')", "'ba'"},
      {"REPLACE('a' WITH '' IN 'aaa')", "NULL"},
      {"POS('na' IN 'banana')", "3"},
      {"POS('x' IN 'banana')", "0"},
      {"POS('' IN 'banana')", "0"},
      {"OCCURS('ana' IN 'banana')", "1"},
      {"OCCURS('a' IN 'banana')", "3"},
      {"OCCURS('a' IN CAST(NULL AS CHAR(3)))", "0"},
      {"TRIM(LEADING 'x' FROM 'xxaxx')", "'axx'"},
      {"TRIM(TRAILING 'x' FROM 'xxaxx')", "'xxa'"},
      {"TRIM(BOTH 'x' FROM 'xxaxx')", "'a'"},
      {"TRIM(BOTH 'x' FROM 'xx')", "NULL"},
      {"LENGTH('abc')", "3"},
      {"LENGTH(CAST(NULL AS CHAR(3)))", "NULL"},
      {"ABS(-3)", "3"},
      {"ABS(-2.5)", "2.5"},
      {"ABS(CAST('-1.5' AS DECIMAL(5, 1)))", "BCD 15000"},
      {"ROUND(2.5)", "3"},
      {"ROUND(-2.5)", "-3"},
      {"ROUND(0.0)", "0"},
      {"ROUND(1.2345 TO 2)", "1.23"},  // the nearest double, not 1.23 plus noise
      {"ROUND(-1.2345 TO 3)", "-1.235"},
      {"ROUND(CAST('2.345' AS DECIMAL(10, 3)) TO 2)", "BCD 23500"},
      {"ROUND(CAST('-2.345' AS DECIMAL(10, 3)) TO 2)", "BCD -23500"},
      {"IF(1 = 1, 5, NULL)", "5"},
      {"IF(1 = 2, 5, NULL)", "NULL"},
      {"IFNULL(NULL, 1, 2)", "1"},
      {"IFNULL(3, 1, 2)", "2"},
      {"COALESCE(CAST(NULL AS INTEGER), 7)", "7"},
      {"COALESCE(CAST(NULL AS INTEGER), NULL)", "NULL"},
  });
}

// Weeks follow ISO rules: week 1 holds the year's first Thursday, and DAYOFWEEK runs from Monday
// as 1 to Sunday as 7. Text literals are read as dates, times or timestamps by their form. A bare
// time counts as lying on 1899-12-30.
TEST(ExpressionEvaluatorTest, ExtractAndIsoWeeks) {
  ExpectValues({
      {"EXTRACT(WEEK FROM '2004-01-01')", "1"},   // a Thursday
      {"EXTRACT(WEEK FROM '2005-01-01')", "53"},  // a Saturday: the last week of 2004
      {"EXTRACT(WEEK FROM '2008-12-29')", "1"},   // a Monday in week 1 of 2009
      {"EXTRACT(WEEK FROM '2005-01-03')", "1"},
      {"EXTRACT(DAYOFWEEK FROM '2005-01-02')", "7"},  // a Sunday
      {"EXTRACT(DAYOFWEEK FROM '2005-01-03')", "1"},
      {"EXTRACT(DAYOFYEAR FROM '2004-12-31')", "366"},
      {"EXTRACT(YEAR FROM '2004-12-31')", "2004"},
      {"EXTRACT(MONTH FROM '2004-12-31')", "12"},
      {"EXTRACT(DAY FROM '2004-12-31')", "31"},
      {"EXTRACT(HOUR FROM '13:45:30')", "13"},
      {"EXTRACT(MINUTE FROM '13:45:30')", "45"},
      {"EXTRACT(SECOND FROM '13:45:30')", "30"},
      {"EXTRACT(YEAR FROM '13:45:30')", "1899"},  // a time lies on 1899-12-30
      {"EXTRACT(HOUR FROM '2004-01-01 07:30')", "7"},
      {"EXTRACT(YEAR FROM CAST(NULL AS DATE))", "NULL"},
  });
}

// A value that does not fit its target becomes NULL instead of wrapping or being converted with
// undefined behaviour. Floats and decimals truncate toward zero, and CHAR(n) cuts longer texts to
// n characters, numbers included (123456 becomes '123'). Any nonzero integer is TRUE. A time cast
// to a timestamp lands on 1899-12-30.
TEST(ExpressionEvaluatorTest, CastConversions) {
  ExpectValues({
      {"CAST('abc' AS INTEGER)", "NULL"},
      {"CAST('12' AS INTEGER)", "12"},
      {"CAST('99999999999' AS INTEGER)", "NULL"},  // beyond 32 bits: no silent wrap
      {"CAST('99999999999' AS LARGEINT)", "99999999999"},
      {"CAST('-40000' AS SMALLINT)", "NULL"},
      {"CAST('2003-13-01' AS DATE)", "NULL"},
      {"CAST('y' AS DECIMAL(10, 2))", "NULL"},
      {"CAST(TRUE AS CHAR(5))", "'True'"},
      {"CAST(FALSE AS SMALLINT)", "0"},
      {"CAST(7 AS BOOLEAN)", "TRUE"},
      {"CAST(0 AS BOOLEAN)", "FALSE"},
      {"CAST(2.9 AS INTEGER)", "2"},
      {"CAST(-2.9 AS INTEGER)", "-2"},
      {"CAST(1e300 AS INTEGER)", "NULL"},  // beyond the target: no undefined conversion
      {"CAST(1e300 AS DECIMAL(10, 2))", "NULL"},
      {"CAST(CAST('12.75' AS DECIMAL(10, 2)) AS INTEGER)", "12"},
      {"CAST(CAST('12.75' AS DECIMAL(10, 2)) AS CHAR(10))", "'12.75'"},
      {"CAST(1.5 AS CHAR(10))", "'1.5'"},
      {"CAST(123456 AS CHAR(3))", "'123'"},
      {"CAST('abcdef' AS CHAR(2))", "'ab'"},
      {"CAST(CAST('2003-01-31' AS DATE) AS CHAR(10))", "'2003-01-31'"},
      {"CAST(CAST('2003-01-31' AS DATE) AS TIMESTAMP)", "2003-01-31 00:00"},
      {"CAST(CAST('2003-01-31 10:30' AS TIMESTAMP) AS DATE)", "2003-01-31"},
      {"CAST(CAST('2003-01-31 10:30' AS TIMESTAMP) AS TIME)", "10:30"},
      {"CAST(CAST('10:30' AS TIME) AS TIMESTAMP)", "1899-12-30 10:30"},
      {"CAST(NULL AS INTEGER)", "NULL"},
  });
}

// % matches any run and _ exactly one character. The match is case-sensitive and must cover the
// whole text. A NULL text fails LIKE even against '%', so NOT LIKE passes.
TEST(ExpressionEvaluatorTest, LikeMatching) {
  ExpectValues({
      {"'abc' LIKE 'a%'", "TRUE"},
      {"'abc' LIKE 'A%'", "FALSE"},  // case-sensitive
      {"'abc' LIKE '_b_'", "TRUE"},
      {"'abcbc' LIKE '%bc'", "TRUE"},
      {"'abc' LIKE '%'", "TRUE"},
      {"'abc' LIKE 'abc'", "TRUE"},
      {"'abc' LIKE 'ab'", "FALSE"},
      {"'ab' LIKE 'abc'", "FALSE"},
      {"'abc' LIKE '__'", "FALSE"},
      {"'axbyc' LIKE 'a%b%c'", "TRUE"},
      {"'axbyd' LIKE 'a%b%c'", "FALSE"},
      {"'abc' NOT LIKE 'a%'", "FALSE"},
      {"CAST(NULL AS CHAR(3)) LIKE '%'", "FALSE"},
      {"CAST(NULL AS CHAR(3)) NOT LIKE 'a'", "TRUE"},
  });
}

// Logic stays two-valued. A comparison with NULL is FALSE, except that = NULL holds for a NULL
// operand and <> NULL holds for a non-NULL one. NOT of such a FALSE is TRUE. BETWEEN with reversed
// bounds matches nothing. Numbers of different types, decimals included, compare by value, and a
// date equals the timestamp at its midnight.
TEST(ExpressionEvaluatorTest, ConstantNullRules) {
  ExpectValues({
      {"CAST(NULL AS INTEGER) = NULL", "TRUE"},
      {"CAST(NULL AS INTEGER) <> NULL", "FALSE"},
      {"1 = NULL", "FALSE"},
      {"1 <> NULL", "TRUE"},
      {"1 > NULL", "FALSE"},
      {"1 < NULL", "FALSE"},
      {"NOT (1 = NULL)", "TRUE"},
      {"1 IN (2, NULL)", "FALSE"},
      {"1 IN (2, 1)", "TRUE"},
      {"1 NOT IN (2, 3)", "TRUE"},
      {"2 BETWEEN 1 AND 3", "TRUE"},
      {"2 BETWEEN 3 AND 1", "FALSE"},
      {"2 NOT BETWEEN 3 AND 4", "TRUE"},
      {"2 BETWEEN NULL AND 3", "FALSE"},
      {"1 = 1 AND 1 = NULL", "FALSE"},
      {"1 = 1 OR 1 = NULL", "TRUE"},
      {"1 = 1.0", "TRUE"},
      {"2147483648 > 2147483647", "TRUE"},
      {"CAST('1.5' AS DECIMAL(5, 1)) = 1.5", "TRUE"},
      {"CAST('2003-01-31' AS DATE) = CAST('2003-01-31 00:00' AS TIMESTAMP)", "TRUE"},
      {"TRUE = TRUE", "TRUE"},
      {"'b' > 'a'", "TRUE"},
      {"'a' = 'A'", "FALSE"},
      {"'ab' < 'abc'", "TRUE"},
  });
}

// A table of records whose fields are NULL, for the NULL rules per family.
class RecordNullRulesTest : public ::testing::Test {
 protected:
  // A fresh filter is prepared against TestTable with default options on every call, then
  // evaluated over the current bytes of record_.
  bool Passes(const std::string& text) {
    TPreparedFilter filter(text, TestTable(), {});
    return filter.Passes(record_.Data(), record_.Size());
  }
  // fields_ must be declared before record_, because record_ is constructed from it and members
  // are initialised in declaration order.
  std::vector<TFieldDescriptor> fields_ = expr_testing::TestFields();
  TTestRecord record_{fields_};
};

// The record is left as constructed, with every field NULL, so each case shows how one operator
// family treats NULL input.
TEST_F(RecordNullRulesTest, EveryOperatorFamily) {
  struct TCase {
    const char* Text;
    bool Passes;
  };
  // A NULL string orders as the empty text: NAME >= '' passes but NAME > '' does not. Two NULL
  // numbers compare their zeroed values, so ZID >= ZID passes.
  const TCase cases[] = {
      // Comparisons of a NULL column with a constant.
      {"ZID = 1", false},
      {"ZID <> 1", true},
      {"ZID > 1", false},
      {"ZID < 1", false},
      {"ZID = NULL", true},
      {"ZID IS NULL", true},
      {"ZID IS NOT NULL", false},
      {"ZID >= ZID", true},  // two NULLs compare their zeroed values
      {"ZID > X", false},
      // Strings: a NULL string orders as the empty text.
      {"NAME > ''", false},
      {"NAME >= ''", true},
      {"NAME < 'a'", true},
      {"NAME = 'a'", false},
      {"NAME <> 'a'", true},
      // Booleans.
      {"NOT (ACTIVE)", true},
      {"NOT ACTIVE", true},
      {"ACTIVE", false},
      // Arithmetic gives NULL, which equals only NULL.
      {"ZID + 1 = NULL", true},
      {"ZID + 1 = 1", false},
      {"NAME || 'y' = 'y'", true},  // concatenation counts NULL as empty
      // Predicates.
      {"ZID IN (1, NULL)", true},
      {"ZID IN (1, 2)", false},
      {"ZID NOT IN (1, 2)", true},
      {"ZID BETWEEN 1 AND 2", false},
      {"ZID NOT BETWEEN 1 AND 2", true},
      {"NAME LIKE '%'", false},
      {"NAME NOT LIKE 'a%'", true},
      // Functions.
      {"UPPER(NAME) = NULL", true},
      {"LENGTH(NAME) IS NULL", true},
      {"EXTRACT(YEAR FROM D) IS NULL", true},
      {"ABS(ZID) IS NULL", true},
      {"COALESCE(ZID, 5) = 5", true},
      {"IFNULL(ZID, 1, 2) = 1", true},
      // Dates and times.
      {"D = '2003-01-31'", false},
      {"D <> '2003-01-31'", true},
      {"D + 1 IS NULL", true},
      {"T < '10:00'", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Passes(c.Text), c.Passes);
  }
}

// The setters chain on record_, so one line fills several fields. [First Name] is never set, and
// the case checks that a bracketed name with a space still resolves and reads as NULL.
TEST_F(RecordNullRulesTest, ValuesFromTheRecord) {
  record_.Int("ZID", 5).Int("X", 2).Str("NAME", "Smith").Bool("ACTIVE", true);
  record_.Date("D", "2003-01-31").Time("T", "10:00").Double("F", 2.5);
  struct TCase {
    const char* Text;
    bool Passes;
  };
  const TCase cases[] = {
      {"ZID / 2 = 2.5", true},
      {"ZID * 2 = 10", true},
      {"ZID - X = 3", true},
      {"NAME = 'Smith'", true},
      {"NAME > 'Smit'", true},
      {"UPPER(NAME) = 'SMITH'", true},
      {"ACTIVE", true},
      {"NOT ACTIVE", false},
      {"ACTIVE AND ZID = 5", true},
      {"D + 1 = '2003-02-01'", true},
      {"EXTRACT(MONTH FROM D) = 1", true},
      {"T + 1000 = '10:00:01'", true},
      {"F = 2.5", true},
      {"ROUND(F) = 3", true},
      {"ZID IN (1, 5)", true},
      {"ZID BETWEEN X AND 10", true},
      {"NAME LIKE 'S%h'", true},
      {"[First Name] IS NULL", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Passes(c.Text), c.Passes);
  }
}

// Values a damaged data file can hold: a difference that no 32-bit integer
// holds is NULL, never an undefined conversion.
TEST_F(RecordNullRulesTest, ValuesBeyondTheirRangeFromADamagedRecord) {
  // Each case stores a raw double into TS, so values no valid timestamp holds reach the evaluator.
  struct TCase {
    const char* Name;
    double Timestamp;
    const char* Text;
    bool Passes;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double far = 1e300;
  // The ordinary timestamp is a control case whose difference does fit, and it must compare as
  // exactly 1.
  const TCase cases[] = {
      {"timestamp NaN minus date", nan, "TS - D IS NULL", true},
      {"timestamp NaN minus time", nan, "TS - T IS NULL", true},
      {"far timestamp minus date", far, "TS - D IS NULL", true},
      {"ordinary timestamp minus date", 693595.0 * 86400000.0 + 5.0, "TS - D = 1", true},
      {"timestamp NaN as text", nan, "CAST(TS AS CHAR(30)) IS NULL", true},
      {"far timestamp as text", far, "CAST(TS AS CHAR(30)) IS NULL", true},
      {"far timestamp as memo", far, "CAST(TS AS MEMO) IS NULL", true},
  };
  // D and T are set once; only TS changes from case to case.
  record_.Date("D", "1899-12-30").Time("T", "00:00");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    record_.Double("TS", c.Timestamp);
    EXPECT_EQ(Passes(c.Text), c.Passes);
  }
  // Day numbers and times at the ends of their range evaluate too.
  for (const int32_t extreme : {INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(extreme);
    record_.Int("D", extreme).Int("T", extreme);
    EXPECT_NO_THROW(Passes("CAST(D AS CHAR(30)) = 'x' OR CAST(T AS CHAR(30)) = 'x'"));
    EXPECT_NO_THROW(Passes("EXTRACT(WEEK FROM D) = 1 OR EXTRACT(HOUR FROM T) = 1"));
    EXPECT_NO_THROW(Passes("D + 1 > D OR T + 1 > T OR CAST(D AS TIMESTAMP) > TS"));
  }
}

// REPLACE calls nested levels deep, each making ten x of every x, around a
// text of ten x: a short text whose value has 10^(levels + 1) bytes.
std::string ReplaceBomb(int levels) {
  std::string text = "'xxxxxxxxxx'";
  // Each pass wraps the previous text, so the innermost REPLACE runs first and every level makes
  // the value ten times longer.
  for (int i = 0; i < levels; ++i) text = "REPLACE('x' WITH 'xxxxxxxxxx' IN " + text + ")";
  return text;
}

// Five levels make 10^6 bytes, and the concatenation of two of them 2 * 10^6. Both are accepted.
// Seven levels would make 10^8 bytes and must fail with STRATA_OSENOMEM.
TEST(ExpressionEvaluatorTest, ComputedTextsAreBoundedInsteadOfExhaustingMemory) {
  EXPECT_EQ(ValueOf("LENGTH(" + ReplaceBomb(5) + ")"), "1000000");
  EXPECT_EQ(ValueOf("LENGTH(" + ReplaceBomb(5) + " || " + ReplaceBomb(5) + ")"), "2000000");
  // Refused when the size is known, before anything of that size is made.
  EXPECT_EQ(strata_test::CodeOf([] { Evaluate("LENGTH(" + ReplaceBomb(7) + ")"); }),
            STRATA_OSENOMEM);
}

// The tree is built by hand so that a column with no record bound to it can stand on the left.
// Reading it throws EStrataEngineError, which shows whether the left side was evaluated.
TEST(ExpressionEvaluatorTest, AndOrSkipTheLeftSideWhenTheRightDecides) {
  // The left operand would fail evaluation (an unbound column) if it were read.
  TExpTokenPtr unbound = TakeExpToken(nkColumn, opNone, "GHOST");
  unbound->ColumnName = "GHOST";
  unbound->DataType = TypeBoolean;
  // Booleans are stored as a uint16_t of 1 or 0, the same form ValueOf reads back.
  const auto constant = [](bool value) {
    TExpTokenPtr c = TakeExpToken(nkConstant, opNone, value ? "TRUE" : "FALSE");
    c->DataType = TypeBoolean;
    c->Put<uint16_t>(value ? 1 : 0);
    return c;
  };
  TExpTokenPtr and_node = TakeExpToken(nkBinary, opAnd, "AND");
  and_node->DataType = TypeBoolean;
  and_node->Left = std::move(unbound);
  and_node->Right = constant(false);
  TEvaluationContext context;
  // With FALSE on the right, AND is decided without touching the left side.
  EXPECT_FALSE(EvaluatesTrue(*and_node, context));
  and_node->Right = constant(true);
  // With TRUE on the right, AND must read the left side, so the unbound column throws.
  EXPECT_THROW(EvaluatesTrue(*and_node, context), EStrataEngineError);
  // Only the opcode changes. With TRUE still on the right, OR is decided without reading the left
  // side.
  and_node->OpCode = opOr;
  EXPECT_TRUE(EvaluatesTrue(*and_node, context));
}

TEST(ExpressionEvaluatorTest, StringsCompareThroughTheTableLanguage) {
  // Language 0 orders by unsigned bytes: a byte above 127 sorts after 'z'.
  EXPECT_EQ(ValueOf("'\xE9' > 'z'"), "TRUE");
  EXPECT_EQ(ValueOf("UPPER('\xE9') = '\xC9'"), "TRUE");  // Windows-1252 e-acute
}

}  // namespace
}  // namespace strata
