// Typing of parsed trees: column binding, string constants naming columns,
// date texts, the boolean rewrite, result types, and every operand check
// with its exact message.
#include "engine/expr/ExpressionTyping.h"

#include <gtest/gtest.h>

#include <string>

#include "ExpressionTestSupport.h"

namespace strata {
namespace {

using expr_testing::Describe;
using expr_testing::DetailOf;
using expr_testing::TypedText;

// TypedText parses with predicates allowed and then types against TestFields, so DetailOf catches
// a failure from either stage. Some bounds can be read off these cases: ROUND places must be 0 to
// 32, a CHAR length 1 to 250, a DECIMAL scale 0 to 4, and the BLOB type 1, 2, 3, 5 or 7. A NULL is
// refused as the first IF branch here, yet accepted as the second in ColumnsAndResultTypes.
TEST(ExpressionTypingTest, OperandChecksCarryTheExactMessage) {
  const expr_testing::TTextCase cases[] = {
      {"ZID = 'abc'", "Type mismatch between column 'ZID' and constant 'abc' in filter expression"},
      {"ZID + 'abc' = 1",
       "Type mismatch between column 'ZID' and constant 'abc' in filter expression"},
      {"ACTIVE > TRUE",
       "Type mismatch between column 'ACTIVE' and constant 'TRUE' in filter expression"},
      {"ZID * 2 = NAME",
       "Type mismatch between expression '*' and column 'NAME' in filter expression"},
      {"UPPER(NAME) = 1",
       "Type mismatch between function 'UPPER' and constant '1' in filter expression"},
      {"D = '31/01/2003'",
       "Date, time, or timestamp expression expected, instead found '31/01/2003' in filter "
       "expression"},
      {"GHOST = 1",
       "Invalid column name 'GHOST' or table correlation name '' specified in filter expression"},
      {"t.GHOST = 1",
       "Invalid column name 'GHOST' or table correlation name 't' specified in filter expression"},
      {"NOT ZID", "Type mismatch between 'NOT' operator and 'ZID' in filter expression"},
      {"-NAME = 1", "Type mismatch between '-' operator and 'NAME' in filter expression"},
      {"IF(ZID = 1, NULL, 5) = 5",
       "Type mismatch between IF expression arguments in filter expression"},
      {"IFNULL(ZID, 'a', 5) = 5",
       "Type mismatch between IFNULL expression arguments in filter expression"},
      {"COALESCE(ZID, NAME) = 5",
       "Type mismatch between COALESCE expression arguments in filter expression"},
      {"IF(ZID, 1, 2) = 1",
       "First expression argument of IF function must be a boolean type in filter expression"},
      {"IF(ZID = 1, NULL, NULL) IS NULL",
       "At least one of the IF expression arguments in filter expression must be a non-NULL value"},
      {"UPPER(ZID) = 'A'",
       "Type mismatch between UPPER function and function argument in filter expression"},
      {"LOWER(ZID) = 'A'",
       "Type mismatch between LOWER function and function argument in filter expression"},
      {"SUBSTRING(ZID FROM 1) = 'a'",
       "Expression argument of SUBSTRING function must be a string or memo in filter expression"},
      {"SUBSTRING(NAME FROM 'a') = 'a'",
       "FROM argument of SUBSTRING function must be an integer value in filter expression"},
      {"SUBSTRING(NAME FROM 1 FOR 1.5) = 'a'",
       "FOR argument of SUBSTRING function must be an integer value in filter expression"},
      {"REPLACE('a' WITH 'b' IN ZID) = 'a'",
       "IN argument of REPLACE function must be a string or memo in filter expression"},
      {"REPLACE(1 WITH 'b' IN NAME) = 'a'",
       "Type mismatch between REPLACE function and search string argument in filter expression"},
      {"REPLACE('a' WITH 1 IN NAME) = 'a'",
       "Type mismatch between REPLACE function and WITH string argument in filter expression"},
      {"POS(1 IN NAME) = 1",
       "Type mismatch between POS function and search string argument in filter expression"},
      {"POS('a' IN ZID) = 1",
       "Type mismatch between POS function and IN argument in filter expression"},
      {"OCCURS('a' IN ZID) = 1",
       "Type mismatch between OCCURS function and IN argument in filter expression"},
      {"OCCURS(1 IN NAME) = 1",
       "Type mismatch between OCCURS function and search string argument in filter expression"},
      {"TRIM(BOTH 'ab' FROM NAME) = 'a'",
       "Trim character argument of TRIM function must be a single character constant in filter "
       "expression"},
      {"TRIM(BOTH 'a' FROM ZID) = 'a'",
       "FROM argument of TRIM function must be a string or memo in filter expression"},
      {"LENGTH(ZID) = 1",
       "Type mismatch between LENGTH function and function argument in filter expression"},
      {"EXTRACT(YEAR FROM ZID) = 1",
       "FROM argument of EXTRACT function must be a date, time, or timestamp in filter expression"},
      {"EXTRACT(YEAR FROM 'abc') = 1",
       "FROM argument of EXTRACT function must be a date, time, or timestamp in filter expression"},
      {"ABS(NAME) = 1",
       "Expression argument of ABS function must be an integer, floating-point, or BCD type in "
       "filter expression"},
      {"ROUND(ZID) = 1",
       "Expression argument of ROUND function must be a floating-point or BCD type in filter "
       "expression"},
      {"ROUND(F TO ZID) = 1",
       "Decimal places argument of ROUND function must be an integer constant in filter "
       "expression"},
      {"ROUND(F TO 33) = 1",
       "Decimal places argument of ROUND function must be an integer constant between 0 and 32 in "
       "filter expression"},
      {"CAST(D AS INTEGER) = 1",
       "Type mismatch between column 'D' and AS argument in filter expression"},
      {"CAST(ZID AS CHAR(0)) = 'a'",
       "Length argument must be an integer greater than 0 and less than or equal to 250 in filter "
       "expression"},
      {"CAST(ZID AS CHAR(251)) = 'a'",
       "Length argument must be an integer greater than 0 and less than or equal to 250 in filter "
       "expression"},
      {"CAST(ZID AS CHAR(1.5)) = 'a'", "Length argument must be an integer in filter expression"},
      {"CAST(ZID AS DECIMAL(10, 5)) = 1",
       "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0 "
       "for the BCD data type filter expression"},
      {"CAST(ZID AS DECIMAL(10, 'a')) = 1",
       "Scale argument must be an integer in filter expression"},
      {"CAST(NAME AS BLOB(1, 4)) IS NULL",
       "BLOB type argument must be an integer with a value of 1,2,3,5, or 7 in filter expression"},
      {"CAST(NAME AS BLOB(1, 'a')) IS NULL",
       "BLOB type argument must be an integer in filter expression"},
      {"CAST(NAME AS BLOB('a', 1)) IS NULL",
       "First BLOB type argument must be an integer in filter expression"},
      {"NAME LIKE 1",
       "Type mismatch between LIKE operator and expression '1' in filter expression"},
      {"ZID NOT LIKE 'a'",
       "Type mismatch between NOT LIKE operator and expression 'ZID' in filter expression"},
      {"ZID BETWEEN 'a' AND 2",
       "Type mismatch between BETWEEN operator and expression 'a' in filter expression"},
      {"ZID NOT BETWEEN 1 AND 'b'",
       "Type mismatch between NOT BETWEEN operator and expression 'b' in filter expression"},
      {"ZID IN (1, 'b')",
       "Type mismatch between IN operator and expression 'b' in filter expression"},
      {"ZID NOT IN ('b')",
       "Type mismatch between NOT IN operator and expression 'b' in filter expression"},
      {"D IN ('2003-01-01', 'x')",
       "Date, time, or timestamp expression expected, instead found 'x' in filter expression"},
      {"TEXTSEARCH('a' IN ZID)",
       "Type mismatch between TEXTSEARCH function and column function argument in filter "
       "expression"},
      {"TEXTSEARCH(NAME IN NAME)",
       "TEXTSEARCH search text function argument must be a string constant in filter expression"},
      {"TEXTOCCURS(1 IN NAME) = 1",
       "Type mismatch between TEXTOCCURS function and search text function argument in filter "
       "expression"},
      {"TEXTSEARCH('a' IN 'b')",
       "TEXTSEARCH function column argument must be a valid column name in filter expression"},
      {"LASTAUTOINC(ZDATA) = 1",
       "Unknown or unexpected function 'LASTAUTOINC' found in filter expression"},
  };
  // Each failure is reported under its text, and a text that types without error gives "" and
  // fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(DetailOf([&] { TypedText(c.Text); }), c.Expected);
  }
}

// A string constant that matches a column name is bound as that column, but only when the other
// side is not already a column. In 'CITY' = 'NAME' just the left one is converted. A boolean
// column standing alone as a condition, including one returned by IF, is rewritten into a
// comparison with True.
TEST(ExpressionTypingTest, StringConstantsNameColumnsUnlessBothSidesDo) {
  const expr_testing::TTextCase cases[] = {
      {"'NAME' = 'Smith'", "(= NAME 'Smith')"},
      {"NAME = 'CITY'", "(= NAME 'CITY')"},
      {"'CITY' = 'NAME'", "(= CITY 'NAME')"},
      {"\"city\" = 'x'", "(= city 'x')"},
      {"NAME LIKE 'CITY'", "(LIKE NAME 'CITY')"},  // a pattern never names a column
      {"ACTIVE", "(= ACTIVE True)"},
      {"NOT ACTIVE", "(NOT (= ACTIVE True))"},
      {"ACTIVE AND ZID = 1", "(AND (= ACTIVE True) (= ZID 1))"},
      {"'ACTIVE' OR ZID = 1", "(OR (= ACTIVE True) (= ZID 1))"},
      {"ACTIVE = FALSE", "(= ACTIVE FALSE)"},
      {"IF(ZID = 1, ACTIVE, FALSE)", "(= (IF (= ZID 1) ACTIVE FALSE) True)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Describe(*TypedText(c.Text)), c.Expected);
  }
  // NamedByString records that the column came from a string constant rather than a symbol.
  TExpTokenPtr tree = TypedText("'NAME' = 'Smith'");
  EXPECT_EQ(tree->Left->Kind, nkColumn);
  EXPECT_TRUE(tree->Left->NamedByString);
  EXPECT_EQ(tree->Right->Kind, nkConstant);
  // Here 'CITY' stays a string constant even though a CITY column exists. FieldNo 0 shows it is
  // bound to no field, since numbering starts at 1 as the zid case shows.
  TExpTokenPtr reverted = TypedText("NAME = 'CITY'");
  EXPECT_EQ(reverted->Right->Kind, nkConstant);
  EXPECT_EQ(reverted->Right->DataType, TypeString);
  EXPECT_EQ(reverted->Right->FieldNo, 0);
}

// Each case checks the result type, ValueSize and Scale of the top node. Strings count one byte
// more than their length: NAME gives 21, NAME + CITY gives 20 + 20 + 1 = 41, and CHAR(5) gives 6.
// BCD takes 34 bytes with the scale carried through, 2 from AMOUNT's Decimals. Small ints widen to
// integer, dividing integers gives a float, and an IF takes its size from its non-NULL branch.
TEST(ExpressionTypingTest, ColumnsAndResultTypes) {
  struct TCase {
    const char* Text;
    uint8_t Type;
    uint32_t Size;
    uint8_t Scale;
  };
  const TCase cases[] = {
      {"ZID / 2", TypeFloat, 8, 0},
      {"ZID * 2", TypeInteger, 4, 0},
      {"S + S", TypeInteger, 4, 0},
      {"BIG + 1", TypeLargeInt, 8, 0},
      {"AMOUNT + 1", TypeBcd, 34, 2},
      {"AMOUNT * F", TypeFloat, 8, 0},
      {"NAME + CITY", TypeString, 41, 0},
      {"D - D", TypeInteger, 4, 0},
      {"D + 1", TypeDate, 4, 0},
      {"1 + D", TypeDate, 4, 0},
      {"T - T", TypeInteger, 4, 0},
      {"TS - TS", TypeFloat, 8, 0},
      {"TS - D", TypeInteger, 4, 0},
      {"UPPER(NAME)", TypeString, 21, 0},
      {"UPPER(NOTE)", TypeBlob, 8, 0},
      {"LENGTH(NAME)", TypeInteger, 4, 0},
      {"IF(ZID = 1, 5, NULL)", TypeInteger, 4, 0},
      {"IF(ZID = 1, NAME, 'abc')", TypeString, 21, 0},
      {"CAST(ZID AS CHAR(5))", TypeString, 6, 0},
      {"CAST(ZID AS DECIMAL(10, 3))", TypeBcd, 34, 3},
      {"ABS(AMOUNT)", TypeBcd, 34, 2},
      {"ZID IN (1, 2)", TypeBoolean, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TExpTokenPtr tree = TypedText(c.Text);
    EXPECT_EQ(tree->DataType, c.Type);
    EXPECT_EQ(tree->ValueSize, c.Size);
    EXPECT_EQ(tree->Scale, c.Scale);
  }
  // [First Name] is the fifteenth field and binds as FieldNo 15. Its blank is no obstacle once the
  // brackets are stripped.
  TExpTokenPtr bound = TypedText("[First Name] = 'x'");
  EXPECT_EQ(bound->Left->FieldNo, 15);
  EXPECT_EQ(bound->Left->DataType, TypeString);
  EXPECT_EQ(TypedText("zid = 1")->Left->FieldNo, 1);  // names ignore case
}

// A string compared with a date, time or timestamp column is converted to that type, whichever
// side the constant is on. In an IN list every item converts, and a date-only text against a
// timestamp column becomes a timestamp. Args[0] is TS itself, so the items start at Args[1].
TEST(ExpressionTypingTest, DateTextsBecomeDates) {
  TExpTokenPtr tree = TypedText("D = '2003-01-31'");
  EXPECT_EQ(tree->Right->DataType, TypeDate);
  EXPECT_EQ(tree->Right->Get<int32_t>(), ParseEngineDate("2003-01-31"));
  TExpTokenPtr mirrored = TypedText("'10:30' < T");
  EXPECT_EQ(mirrored->Left->DataType, TypeTime);
  TExpTokenPtr list = TypedText("TS IN ('2003-01-31 10:00', '2003-02-01')");
  EXPECT_EQ(list->Args[1]->DataType, TypeTimestamp);
  EXPECT_EQ(list->Args[2]->DataType, TypeTimestamp);
}

}  // namespace
}  // namespace strata
