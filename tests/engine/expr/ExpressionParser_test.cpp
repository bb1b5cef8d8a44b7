// The lexer and parser of filter expressions: tree shapes, constants, every
// kind of syntax error with its exact text, and the nesting bounds.
#include "engine/expr/ExpressionParser.h"

#include <gtest/gtest.h>

#include <string>

#include "ExpressionTestSupport.h"

namespace strata {
namespace {

using expr_testing::Describe;
using expr_testing::DetailOf;
using expr_testing::ParseText;

struct TShapeCase {
  const char* Name;
  const char* Text;
  const char* Tree;
};

// Each case parses its text with the default predicate flag and compares the tree printed by
// Describe, which shows columns by name without brackets or quotes, string constants re-quoted
// from their unescaped value, other constants as written and each operator node as its text
// followed by Left, Right and then Args.
TEST(ExpressionParserTest, TreeShapes) {
  // Some shapes drop or repeat parts on purpose. Tokens left after a complete expression are not
  // an error, so "ZID=1 junk" yields just the comparison. IS NULL prints its constant operand as
  // written, so lowercase "null" survives. CAST keeps only its length or precision and scale
  // arguments, and EXTRACT keeps only its operand, because the part it takes lives in OpCode.
  const TShapeCase cases[] = {
      {"equal", "ZID=1", "(= ZID 1)"},
      {"greater", "ZID>2", "(> ZID 2)"},
      {"blanks do not matter", "ZID = 2", "(= ZID 2)"},
      {"not equal split by a blank", "a < > 1", "(<> a 1)"},
      {"less or equal", "a <= 1", "(<= a 1)"},
      {"greater or equal split", "a > = 1", "(>= a 1)"},
      {"NOT binds tighter than AND", "NOT a = 1 AND b = 2", "(AND (NOT (= a 1)) (= b 2))"},
      {"AND binds tighter than OR", "a = 1 OR b = 2 AND c = 3",
       "(OR (= a 1) (AND (= b 2) (= c 3)))"},
      {"sign binds tightest", "-2 * 3", "(* (- 2) 3)"},
      {"left associative", "1 - 2 - 3", "(- (- 1 2) 3)"},
      {"concatenation", "a || 'x' + b", "(+ (|| a 'x') b)"},
      {"parentheses", "(a + 1) * 2 = 4", "(= (* (+ a 1) 2) 4)"},
      {"remainder ignored", "ZID=1 junk", "(= ZID 1)"},
      {"comment", "/* note */ ZID = 1", "(= ZID 1)"},
      {"bracket name", "[First Name] = 'Smith'", "(= First Name 'Smith')"},
      {"correlation name", "t.ZID = [u].\"X\"", "(= t.ZID u.X)"},
      {"IN list", "x IN (1, 2, 3)", "(IN x 1 2 3)"},
      {"NOT IN list", "x NOT IN (1)", "(NOT IN x 1)"},
      {"BETWEEN", "x BETWEEN 1 AND 2 AND y = 1", "(AND (BETWEEN x 1 2) (= y 1))"},
      {"NOT LIKE", "n NOT LIKE 'a%'", "(NOT LIKE n 'a%')"},
      {"IS NULL", "n IS NULL", "(IS NULL n NULL)"},
      {"IS NOT NULL", "n is not null", "(IS NOT NULL n null)"},
      {"keyword in brackets is a column", "[NULL] = 1", "(= NULL 1)"},
      {"SUBSTRING", "SUBSTRING(n FROM 2 FOR 3)", "(SUBSTRING n 2 3)"},
      {"TRIM character first", "TRIM(LEADING 'x' FROM n)", "(TRIM 'x' n)"},
      {"IF with commas", "IF(a = 1, 2, 3)", "(IF (= a 1) 2 3)"},
      {"IF with keywords", "IF(a = 1 THEN 2 ELSE 3)", "(IF (= a 1) 2 3)"},
      {"COALESCE", "COALESCE(a, b, 1)", "(COALESCE a b 1)"},
      {"CAST with length", "CAST(a AS CHAR(5))", "(CAST a 5)"},
      {"CAST to DECIMAL", "CAST(a AS DECIMAL(10, 2))", "(CAST a 10 2)"},
      {"ROUND TO", "ROUND(a TO 2)", "(ROUND a 2)"},
      {"EXTRACT", "EXTRACT(WEEK FROM d)", "(EXTRACT d)"},
  };
  // SCOPED_TRACE tags any failure with the case name, so one broken shape does not hide the
  // others.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Describe(*ParseText(c.Text)), c.Tree);
  }
}

// Checks node fields that Describe does not print: kind, operator code, data type and the stored
// constant value.
TEST(ExpressionParserTest, NodeCodesAndConstants) {
  TExpTokenPtr tree = ParseText("ZID=1");
  EXPECT_EQ(tree->Kind, nkBinary);
  EXPECT_EQ(tree->OpCode, opEqual);
  // A comparison already carries a boolean type straight from the parser, before any typing pass
  // has run.
  EXPECT_EQ(tree->DataType, TypeBoolean);
  EXPECT_EQ(tree->Left->Kind, nkColumn);
  EXPECT_EQ(tree->Right->DataType, TypeInteger);
  EXPECT_EQ(tree->Right->Get<int32_t>(), 1);

  // IN keeps the tested value and every list item in Args: three items plus x gives four, with
  // Left and Right left empty. Otherwise Describe would print x twice.
  EXPECT_EQ(ParseText("x IN (1, 2, 3)")->Args.size(), 4u);
  EXPECT_EQ(ParseText("x NOT IN (1)")->OpCode, prNotIn);
  EXPECT_EQ(ParseText("x NOT IN (1)")->Args.size(), 2u);
  // The TRIM side and the EXTRACT part are folded into distinct operator codes rather than stored
  // as extra operands.
  EXPECT_EQ(ParseText("TRIM(TRAILING 'x' FROM n)")->OpCode, fnTrimTrailing);
  EXPECT_EQ(ParseText("EXTRACT(SECOND FROM d)")->OpCode, fnExtractSecond);

  // A numeric or other literal paired with the data type the parser must give it.
  struct TConstantCase {
    const char* Text;
    uint8_t Type;
  };
  // 2147483647 is the largest 32-bit integer, so one more moves the constant to a large int.
  // Twenty nines exceed the 64-bit range and fall back to float. An exponent or a leading dot also
  // makes a float.
  const TConstantCase constants[] = {{"2147483647", TypeInteger},
                                     {"2147483648", TypeLargeInt},
                                     {"99999999999999999999", TypeFloat},
                                     {"1e3", TypeFloat},
                                     {".5", TypeFloat},
                                     {"TRUE", TypeBoolean},
                                     {"'a'", TypeString}};
  for (const auto& c : constants) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ParseText(c.Text)->DataType, c.Type);
  }
  // Get<T> reads the stored value in the C++ type that matches the constant's DataType: double for
  // float, int64_t for large int.
  EXPECT_EQ(ParseText("1e3")->Get<double>(), 1000.0);
  EXPECT_EQ(ParseText("2147483648")->Get<int64_t>(), 2147483648LL);

  // A doubled single quote inside a quoted string unescapes to one quote. A non-empty string
  // constant is not NULL.
  TExpTokenPtr quoted = ParseText("'It''s'");
  EXPECT_EQ(quoted->StrView(), "It's");
  EXPECT_FALSE(quoted->IsNull);
  // An empty double-quoted text still types as a string constant, but it is flagged NULL.
  TExpTokenPtr empty = ParseText("\"\"");
  EXPECT_EQ(empty->DataType, TypeString);
  EXPECT_TRUE(empty->IsNull);
  // A # code becomes a one-character string constant. Its ValueSize is one byte more than that
  // character.
  TExpTokenPtr code = ParseText("#65");
  EXPECT_EQ(code->StrView(), "A");
  EXPECT_EQ(code->ValueSize, 2u);
  // A bare NULL has no data type yet (TypeNone). A type is only given to it later, by typing
  // against its context.
  EXPECT_TRUE(ParseText("NULL")->IsNull);
  EXPECT_EQ(ParseText("NULL")->DataType, TypeNone);
  // CURRENT_DATE is accepted with empty parentheses and CURRENT_TIMESTAMP without any. Each gets
  // its date or timestamp type at parse time.
  EXPECT_EQ(ParseText("CURRENT_DATE()")->DataType, TypeDate);
  EXPECT_EQ(ParseText("CURRENT_TIMESTAMP")->DataType, TypeTimestamp);
}

// Each text must fail with exactly this DetailText, compared character for character. The trailing
// "in filter expression" comes from the ContextName that FilterErrors sets. An empty '' means the
// lexer had reached the end of the text.
TEST(ExpressionParserTest, ErrorsCarryTheExactMessage) {
  const expr_testing::TTextCase cases[] = {
      {"--2", "Unknown or unexpected symbol '-' found in filter expression"},
      {"#256", "Character constants (#) must be within the range of 0 to 255 in filter expression"},
      {"# = 1",
       "Character constants (#) must be within the range of 0 to 255 in filter expression"},
      {"12e", "Constant '12e' is not a valid number  in filter expression"},
      {"UPPER Name",
       "Left parentheses expected after UPPER keyword, instead found 'Name' in filter expression"},
      {"ZID = 1 /* open", "Missing ending comment slash and asterisk in filter expression"},
      {"ZID = ?", "Parameters are not allowed in filter expression"},
      {"CAST(x AS DECIMAL(10))", "Unknown or unexpected symbol ')' found in filter expression"},
      {"n = 'abc", "Missing single quote after 'abc' in filter expression"},
      {"n = \"abc", "Missing double quote after 'abc' in filter expression"},
      {"[abc = 1", "Missing right bracket after 'abc = 1' in filter expression"},
      {"(a = 1", "Right parentheses expected, instead found '' in filter expression"},
      {"a = ", "Unknown or unexpected symbol '' found in filter expression"},
      {"x BETWEEN 1 OR 2",
       "Expected AND operator in BETWEEN operator, instead found 'OR' in filter expression"},
      {"x NOT BETWEEN 1 OR 2",
       "Expected AND operator in NOT BETWEEN operator, instead found 'OR' in filter expression"},
      {"x IN 1",
       "Expected left parentheses for IN operator, instead found '1' in filter expression"},
      {"x NOT IN (1, 2",
       "Expected right parentheses after NOT IN operator, instead found '' in filter expression"},
      {"x IN (SELECT a FROM b)", "Sub-select queries are not allowed in filter expression"},
      {"x IS NOTHING", "Unknown or unexpected symbol 'NOTHING' found in filter expression"},
      {"x NOT = 1", "Unknown or unexpected symbol '=' in filter expression"},
      {"FOO(1) = 1", "Unknown or unexpected function 'FOO' found in filter expression"},
      {"SUM(x) > 1", "Aggregate functions are not allowed in filter expression"},
      {"* = 1", "* (all columns) symbol is not allowed in filter expression"},
      {"t. = 1",
       "Symbol or string expression expected after table correlation name separator '.', instead "
       "found '=' in filter expression"},
      {"a | b",
       "Second concatenation symbol '|' expected after first concatentation symbol, instead found "
       "'b' in filter expression"},
      {"CURRENT_DATE(1",
       "Right parentheses expected after first CURRENT_DATE function parentheses, instead found "
       "'1' in filter expression"},
      {"SUBSTRING(n, 1)",
       "FROM keyword expected after first SUBSTRING function argument, instead found ',' in filter "
       "expression"},
      {"SUBSTRING(n FROM 1 FOR 2",
       "Right parentheses expected after SUBSTRING function arguments, instead found '' in filter "
       "expression"},
      {"UPPER(n",
       "Right parentheses expected after UPPER function argument, instead found '' in filter "
       "expression"},
      {"REPLACE(a IN b)",
       "WITH keyword expected after first REPLACE function argument, instead found 'IN' in filter "
       "expression"},
      {"REPLACE(a WITH b FROM c)",
       "IN keyword expected after second REPLACE function argument, instead found 'FROM' in filter "
       "expression"},
      {"POS(a FROM b)",
       "IN keyword expected after first POS function argument, instead found 'FROM' in filter "
       "expression"},
      {"OCCURS(a, b)",
       "IN keyword expected after first OCCURS function argument, instead found ',' in filter "
       "expression"},
      {"CAST(a TO INTEGER)",
       "AS keyword expected after first CAST function argument, instead found 'TO' in filter "
       "expression"},
      {"CAST(a AS STRING)",
       "SQL data type keyword expected, instead found 'STRING' in filter expression"},
      {"CAST(a AS CHAR 5)",
       "Left parentheses expected after CHAR data type, instead found '5' in filter expression"},
      {"CAST(a AS FLOAT(5; 2))",
       "Comma expected after first FLOAT argument, instead found ';' in filter expression"},
      {"CAST(a AS BLOB(5, 2]",
       "Right parentheses expected after BLOB data type arguments, instead found ']' in filter "
       "expression"},
      {"TRIM(ALL 'x' FROM n)",
       "LEADING, TRAILING, or BOTH keyword expected after TRIM keyword, instead found 'ALL' in "
       "filter expression"},
      {"TRIM(BOTH 'x' IN n)",
       "FROM keyword expected after second TRIM function argument, instead found 'IN' in filter "
       "expression"},
      {"EXTRACT(CENTURY FROM d)",
       "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, or SECOND keyword expected "
       "after EXTRACT keyword, instead found 'CENTURY' in filter expression"},
      {"EXTRACT(YEAR IN d)",
       "FROM keyword expected after second EXTRACT function argument, instead found 'IN' in filter "
       "expression"},
      {"IF(a = 1; 2, 3)",
       "THEN keyword or comma expected after first IF function argument, instead found ';' in "
       "filter expression"},
      {"IFNULL(a, 2; 3)",
       "ELSE keyword or comma expected after second IFNULL function argument, instead found ';' in "
       "filter expression"},
      {"COALESCE(a, b",
       "Expected right parentheses after COALESCE expression arguments, instead found '' in filter "
       "expression"},
      {"TEXTSEARCH('a' FROM n)",
       "IN keyword expected after first TEXTSEARCH function argument, instead found 'FROM' in "
       "filter expression"},
  };
  // DetailOf returns "" when nothing is thrown, so a text that parsed cleanly fails against its
  // expected message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(DetailOf([&] { ParseText(c.Text); }), c.Expected);
  }
}

// The full engine error takes its code and table from the parse context. Its MessageText prefixes
// the table to the same detail text.
TEST(ExpressionParserTest, ErrorsRaiseTheOwnersCodeWithTheTable) {
  const auto error = expr_testing::ErrorOf([] { ParseText("ZID = "); });
  // ASSERT ends the test when no error was raised, before error is dereferenced below.
  ASSERT_TRUE(error);
  EXPECT_EQ(error->ErrorCode, STRATA_INVALIDFILTER);
  EXPECT_EQ(error->TableName, "ZDATA");
  EXPECT_EQ(error->MessageText,
            "Filter error for the table 'ZDATA' - Unknown or unexpected symbol '' found in "
            "filter expression");
}

// With flags 0 the pfPredicates bit is off, so LIKE, BETWEEN, IN and IS NULL are refused. The
// default flags of ParseText accept them, and DetailOf then yields "".
TEST(ExpressionParserTest, PredicatesNeedTheirFlag) {
  EXPECT_EQ(DetailOf([] { ParseText("x LIKE 'a'", 0); }),
            "Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed in filter "
            "expression");
  EXPECT_EQ(DetailOf([] { ParseText("x LIKE 'a'"); }), "");
}

// Depth 10000 is far past the limits. The parser must reject these texts by counting nesting
// rather than by recursing until the stack runs out. Parse nesting and tree height have separate
// bounds, 128 and 512.
TEST(ExpressionParserTest, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  const int depth = 10000;
  // Ten thousand redundant parentheses around one constant, compared with 1.
  const std::string parentheses = std::string(depth, '(') + "1" + std::string(depth, ')') + " = 1";
  // Alternating NOT and an opening parenthesis, so every level goes through both the NOT and the
  // parenthesis rule.
  const std::string nots = [] {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "NOT (";
    return text + "a = 1" + std::string(depth, ')');
  }();
  // NOT repeated without parentheses; this fails at the second NOT rather than at the depth bound.
  const std::string bare_nots = [] {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "NOT ";
    return text + "a = 1";
  }();
  // Nested single-argument function calls, each of which recurses into its argument.
  const std::string functions = [] {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "UPPER(";
    return text + "n" + std::string(depth, ')') + " = 'A'";
  }();
  // The bare NOT text is left out of this loop because it fails with a different message.
  for (const std::string* text : {&parentheses, &nots, &functions}) {
    EXPECT_EQ(DetailOf([&] { ParseText(*text); }),
              "Expression nested more than 128 levels deep in filter expression");
  }
  // A second NOT reads as a column name, which NOT cannot follow.
  EXPECT_EQ(DetailOf([&] { ParseText(bare_nots); }),
            "Unknown or unexpected symbol 'NOT' in filter expression");

  // A long flat chain builds no recursion while parsing but a deep tree.
  EXPECT_EQ(DetailOf([&] { ParseText(expr_testing::OrChain("a", depth)); }),
            "Expression nested more than 512 levels deep in filter expression");

  // Just inside the bounds.
  const std::string deep_enough = std::string(100, '(') + "a" + std::string(100, ')') + " = 1";
  // A hundred levels stay under 128. Redundant parentheses leave no node behind, so the tree is
  // the flat comparison.
  EXPECT_EQ(Describe(*ParseText(deep_enough)), "(= a 1)");
  // A 400-term chain builds a tree 400 levels high, which is below the 512 bound.
  EXPECT_NO_THROW(ParseText(expr_testing::OrChain("a", 400)));
}

// Drives the lexer directly. NextToken returns the class of the next token and TokenText its text.
// Quotes and brackets are stripped and doubled quotes unescaped. A character code keeps its '#'. A
// single-character operator is its own class, and the end of text gives ltEnd with empty text.
TEST(ExpressionParserTest, LexerClassesAndTokenText) {
  TExpressionParser parser;
  // Leading blanks are skipped. A symbol may hold letters, digits, '_' and '$'. A bracket name may
  // hold blanks. The exponent of a float may carry a sign.
  parser.LoadText("  abc_1$ [x y] 'q''r' \"d\"\"e\" #7 12 1.5e+3 <");
  const uint8_t expected[] = {ltSymbol,       ltBracketName, ltSingleQuoted,
                              ltDoubleQuoted, ltCharCode,    ltInteger,
                              ltFloat,        '<',           ltEnd};
  const char* texts[] = {"abc_1$", "x y", "q'r", "d\"e", "#7", "12", "1.5e+3", "<", ""};
  // expected and texts run in step, one entry per token, ending with the ltEnd token.
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(parser.NextToken(), expected[i]);
    EXPECT_EQ(parser.TokenText(), texts[i]);
  }
  // LoadText restarts the lexer on a new text, discarding the remaining tokens of the old one.
  parser.LoadText("1+2");
  EXPECT_EQ(parser.NextToken(), ltInteger);
  EXPECT_EQ(parser.TokenText(), "1");  // a sign not after E ends the number
}

}  // namespace
}  // namespace strata
