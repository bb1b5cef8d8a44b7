// The grammar half of TExpressionParser.
#include "engine/expr/ExpressionParser.h"

#include <array>
#include <charconv>
#include <limits>

#include "engine/NewRecord.h"
#include "engine/base/FieldTypes.h"
#include "engine/lang/TextForms.h"

namespace strata {

namespace {

// Builds an expression tree from the lexer's tokens by recursive descent, from the loosest binding
// level down: OR, AND, NOT, a comparison or predicate, + - ||, * /, a sign, then a primary. A
// primary is a literal, column, parameter, parenthesised expression, aggregate or function. Each
// level is entered with the first token of its construct current and leaves the token after it
// current. Comparisons and logical operators are typed boolean when built, and arithmetic nodes
// copy their left operand's typing. Flag bits allow predicates, parameters, * and aggregates, and
// depth is limited both during parsing and on the finished tree.
constexpr uint32_t kBooleanSize = 2;
// Character constants run from #0 to #255, one byte each.
constexpr int kMaxCharCode = 255;

struct TKeywordCode {
  std::string_view Word;
  uint8_t Code;
};

// These are matched in ParseSymbol before constants, functions and columns, so these words can
// name a column only when bracketed.
constexpr std::array<TKeywordCode, 6> kAggregates{{{"SUM", fnSum},
                                                   {"RUNSUM", fnRunSum},
                                                   {"AVG", fnAvg},
                                                   {"MIN", fnMin},
                                                   {"MAX", fnMax},
                                                   {"COUNT", fnCount}}};

// The index of the matched word is added to fnExtractYear, so this order must match the extract
// codes the evaluator accepts.
constexpr std::array<std::string_view, 9> kExtractParts{
    "YEAR", "MONTH", "WEEK", "DAY", "DAYOFWEEK", "DAYOFYEAR", "HOUR", "MINUTE", "SECOND"};

// CAST type words: type, subtype and the arguments they take.
enum TTypeArguments : uint8_t { ArgsNone, ArgsOne, ArgsNoneOrTwo };
struct TCastTypeWord {
  std::string_view Word;
  uint8_t Type;
  uint8_t SubType;
  TTypeArguments Arguments;
};
// Each word sets the CAST node's type and subtype. ArgsOne words need one size in parentheses, and
// ArgsNoneOrTwo words take none or two.
constexpr std::array<TCastTypeWord, 26> kCastTypes{{
    {"SMALLINT", TypeSmallInt, SubNone, ArgsNone},
    {"WORD", TypeWord, SubNone, ArgsNone},
    {"INTEGER", TypeInteger, SubNone, ArgsNone},
    {"INT", TypeInteger, SubNone, ArgsNone},
    {"LARGEINT", TypeLargeInt, SubNone, ArgsNone},
    {"AUTOINC", TypeInteger, SubAutoInc, ArgsNone},
    {"DECIMAL", TypeBcd, SubNone, ArgsNoneOrTwo},
    {"NUMERIC", TypeBcd, SubNone, ArgsNoneOrTwo},
    {"FLOAT", TypeFloat, SubNone, ArgsNoneOrTwo},
    {"MONEY", TypeFloat, SubMoney, ArgsNone},
    {"CHARACTER", TypeString, SubNone, ArgsOne},
    {"CHAR", TypeString, SubNone, ArgsOne},
    {"VARCHAR", TypeString, SubNone, ArgsOne},
    {"BYTES", TypeBytes, SubNone, ArgsOne},
    {"VARBYTES", TypeBytes, SubNone, ArgsOne},
    {"BINARY", TypeBytes, SubNone, ArgsOne},
    {"VARBINARY", TypeBytes, SubNone, ArgsOne},
    {"DATE", TypeDate, SubNone, ArgsNone},
    {"TIME", TypeTime, SubNone, ArgsNone},
    {"TIMESTAMP", TypeTimestamp, SubNone, ArgsNone},
    {"BOOLEAN", TypeBoolean, SubNone, ArgsNone},
    {"BOOL", TypeBoolean, SubNone, ArgsNone},
    {"BIT", TypeBoolean, SubNone, ArgsNone},
    {"BLOB", TypeBlob, SubBinary, ArgsNoneOrTwo},
    {"LONGVARBINARY", TypeBlob, SubBinary, ArgsNone},
    {"LONGVARCHAR", TypeBlob, SubMemo, ArgsNone},
}};
constexpr std::array<TCastTypeWord, 2> kMoreCastTypes{{
    {"MEMO", TypeBlob, SubMemo, ArgsNone},
    {"GRAPHIC", TypeBlob, SubGraphic, ArgsNone},
}};

// Booleans take kBooleanSize bytes; the TRUE and FALSE constants store a uint16_t 1 or 0 in them.
void SetBoolean(TExpToken& node) {
  node.DataType = TypeBoolean;
  node.ValueSize = kBooleanSize;
}

void SetType(TExpToken& node, uint8_t type, uint32_t size) {
  node.DataType = type;
  node.ValueSize = size;
}

// Takes ownership of both operands; the node's text is the operator's text.
TExpTokenPtr MakeBinary(uint8_t code, std::string_view text, TExpTokenPtr left,
                        TExpTokenPtr right) {
  TExpTokenPtr node = TakeExpToken(nkBinary, code, text);
  node->Left = std::move(left);
  node->Right = std::move(right);
  return node;
}

// Keeps the parse depth counted while a nested expression is parsed.
class TNestingGuard {
 public:
  // Counts one level for each primary being parsed and raises before going past kMaxNesting. The
  // destructor gives the level back on every exit, including stack unwinding from a raised error.
  TNestingGuard(const TExpressionParser& parser, int& nesting) : nesting_(nesting) {
    if (nesting_ >= TExpressionParser::kMaxNesting) {
      parser.RaiseError("Expression nested more than " +
                        std::to_string(TExpressionParser::kMaxNesting) + " levels deep");
    }
    ++nesting_;
  }
  ~TNestingGuard() { --nesting_; }
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;

 private:
  int& nesting_;
};

}  // namespace

// Raises with the prefix and the current token unless that token has the class, then moves past
// it.
void TExpressionParser::Expect(uint8_t token_class, std::string_view prefix) {
  if (!TokenIs(token_class)) RaiseTokenError(prefix);
  NextToken();
}

void TExpressionParser::ExpectKeyword(std::string_view word, std::string_view prefix) {
  if (!TokenIsKeyword(word)) RaiseTokenError(prefix);
  NextToken();
}

// Only the outermost call checks the finished tree's height. The nesting guard counts primaries
// only, while left-associative chains such as a+b+c+... deepen the tree without nesting any call.
TExpTokenPtr TExpressionParser::Parse(uint8_t flags) {
  const bool outermost = nesting_ == 0;
  TExpTokenPtr tree = ParseOr(flags);
  if (outermost && TreeHeight(*tree) > kMaxTreeHeight) {
    RaiseError("Expression nested more than " + std::to_string(kMaxTreeHeight) + " levels deep");
  }
  return tree;
}

// The loop builds a left-associative tree: a OR b OR c becomes (a OR b) OR c.
TExpTokenPtr TExpressionParser::ParseOr(uint8_t flags) {
  TExpTokenPtr left = ParseAnd(flags);
  while (TokenIsKeyword("OR")) {
    NextToken();
    left = MakeBinary(opOr, "OR", std::move(left), ParseAnd(flags));
    SetBoolean(*left);
  }
  return left;
}

TExpTokenPtr TExpressionParser::ParseAnd(uint8_t flags) {
  TExpTokenPtr left = ParseNot(flags);
  while (TokenIsKeyword("AND")) {
    NextToken();
    left = MakeBinary(opAnd, "AND", std::move(left), ParseNot(flags));
    SetBoolean(*left);
  }
  return left;
}

// NOT covers one comparison: NOT a = b is NOT (a = b), while NOT a AND b is (NOT a) AND b.
TExpTokenPtr TExpressionParser::ParseNot(uint8_t flags) {
  if (!TokenIsKeyword("NOT")) return ParseComparison(flags);
  NextToken();
  TExpTokenPtr node = TakeExpToken(nkUnary, opNot, "NOT");
  node->Left = ParseComparison(flags);
  SetBoolean(*node);
  return node;
}

// At most one comparison operator is taken at this level. A two-character operator arrives as two
// tokens. The '<' or '>' is consumed first; when '>' or '=' follows, that second token is consumed
// at the shared NextToken below. A lone '<' or '>' builds its node at once. Blanks between the two
// characters are accepted.
TExpTokenPtr TExpressionParser::ParseComparison(uint8_t flags) {
  TExpTokenPtr left = ParseSum(flags);
  uint8_t code = opNone;
  std::string_view text;
  if (TokenIs('=')) {
    code = opEqual;
    text = "=";
  } else if (TokenIs('<')) {
    NextToken();
    if (TokenIs('>')) {
      code = opNotEqual;
      text = "<>";
    } else if (TokenIs('=')) {
      code = opLessEqual;
      text = "<=";
    } else {
      TExpTokenPtr node = MakeBinary(opLess, "<", std::move(left), ParseSum(flags));
      SetBoolean(*node);
      return node;
    }
  } else if (TokenIs('>')) {
    NextToken();
    if (TokenIs('=')) {
      code = opGreaterEqual;
      text = ">=";
    } else {
      TExpTokenPtr node = MakeBinary(opGreater, ">", std::move(left), ParseSum(flags));
      SetBoolean(*node);
      return node;
    }
  } else if (TokenIsKeyword("LIKE") || TokenIsKeyword("BETWEEN") || TokenIsKeyword("IN") ||
             TokenIsKeyword("IS") || TokenIsKeyword("NOT")) {
    // Predicates need pfPredicates; IF conditions get it from ParseFunction.
    if (!(flags & pfPredicates)) {
      RaiseError("Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed");
    }
    return ParsePredicate(std::move(left), flags);
  } else {
    return left;
  }
  NextToken();
  TExpTokenPtr node = MakeBinary(code, text, std::move(left), ParseSum(flags));
  SetBoolean(*node);
  return node;
}

// IS [NOT] NULL becomes an = or <> node against a NULL constant. Otherwise NOT must lead LIKE,
// BETWEEN or IN. These become a predicate node whose first argument is the tested value and whose
// remaining arguments are the operands.
TExpTokenPtr TExpressionParser::ParsePredicate(TExpTokenPtr tested, uint8_t flags) {
  if (TokenIsKeyword("IS")) {
    NextToken();
    bool negated = false;
    if (TokenIsKeyword("NOT")) {
      negated = true;
      NextToken();
    }
    if (!TokenIsKeyword("NULL"))
      RaiseError("Unknown or unexpected symbol '" + TokenText() + "' found");
    // The NULL constant's text is the NULL keyword as written.
    TExpTokenPtr null_constant = TakeExpToken(nkConstant, opNone, TokenText());
    null_constant->IsNull = true;
    NextToken();
    TExpTokenPtr node =
        MakeBinary(negated ? opNotEqual : opEqual, negated ? "IS NOT NULL" : "IS NULL",
                   std::move(tested), std::move(null_constant));
    SetBoolean(*node);
    return node;
  }
  bool negated = false;
  if (TokenIsKeyword("NOT")) {
    negated = true;
    NextToken();
    if (!TokenIsKeyword("LIKE") && !TokenIsKeyword("BETWEEN") && !TokenIsKeyword("IN")) {
      RaiseError("Unknown or unexpected symbol '" + TokenText() + "'");
    }
  }
  TExpTokenPtr node = TakeExpToken(nkPredicate, opNone);
  SetBoolean(*node);
  node->Args.push_back(std::move(tested));
  if (TokenIsKeyword("LIKE")) {
    node->OpCode = negated ? prNotLike : prLike;
    node->Text = negated ? "NOT LIKE" : "LIKE";
    NextToken();
    node->Args.push_back(ParseSum(flags));
  } else if (TokenIsKeyword("BETWEEN")) {
    node->OpCode = negated ? prNotBetween : prBetween;
    node->Text = negated ? "NOT BETWEEN" : "BETWEEN";
    NextToken();
    node->Args.push_back(ParseSum(flags));
    // BETWEEN consumes its own AND, so x BETWEEN 1 AND 2 AND y groups as (x BETWEEN 1 AND 2) AND
    // y.
    ExpectKeyword("AND", negated ? "Expected AND operator in NOT BETWEEN operator, instead found '"
                                 : "Expected AND operator in BETWEEN operator, instead found '");
    node->Args.push_back(ParseSum(flags));
  } else {
    node->OpCode = negated ? prNotIn : prIn;
    node->Text = negated ? "NOT IN" : "IN";
    NextToken();
    Expect('(', negated ? "Expected left parentheses for NOT IN operator, instead found '"
                        : "Expected left parentheses for IN operator, instead found '");
    if (TokenIsKeyword("SELECT")) {
      // Sub-selects belong to the SQL engine, which this parser does not serve.
      RaiseError("Sub-select queries are not allowed");
    }
    // The list needs at least one item. Items are sums, so they hold no comparisons.
    node->Args.push_back(ParseSum(flags));
    while (TokenIs(',')) {
      NextToken();
      node->Args.push_back(ParseSum(flags));
    }
    ExpectRightParenthesis(negated
                               ? "Expected right parentheses after NOT IN operator, instead found '"
                               : "Expected right parentheses after IN operator, instead found '");
  }
  return node;
}

// || is read as two '|' tokens and builds the same opAdd as +; a lone '|' raises.
TExpTokenPtr TExpressionParser::ParseSum(uint8_t flags) {
  TExpTokenPtr left = ParseTerm(flags);
  for (;;) {
    uint8_t code = opNone;
    std::string_view text;
    if (TokenIs('+')) {
      code = opAdd;
      text = "+";
    } else if (TokenIs('-')) {
      code = opSubtract;
      text = "-";
    } else if (TokenIs('|')) {
      NextToken();
      if (!TokenIs('|')) {
        RaiseTokenError(
            "Second concatenation symbol '|' expected after first concatentation symbol, instead "
            "found '");
      }
      code = opAdd;
      text = "||";
    } else {
      return left;
    }
    NextToken();
    TExpTokenPtr node = MakeBinary(code, text, std::move(left), ParseTerm(flags));
    node->CopyTyping(*node->Left);
    left = std::move(node);
  }
}

TExpTokenPtr TExpressionParser::ParseTerm(uint8_t flags) {
  TExpTokenPtr left = ParseFactor(flags);
  while (TokenIs('*') || TokenIs('/')) {
    const bool multiply = TokenIs('*');
    NextToken();
    TExpTokenPtr node = MakeBinary(multiply ? opMultiply : opDivide, multiply ? "*" : "/",
                                   std::move(left), ParseFactor(flags));
    node->CopyTyping(*node->Left);
    left = std::move(node);
  }
  return left;
}

// One sign only: a second sign reaches ParsePrimary, which rejects it as an unexpected symbol.
TExpTokenPtr TExpressionParser::ParseFactor(uint8_t flags) {
  if (!TokenIs('+') && !TokenIs('-')) return ParsePrimary(flags);
  const bool minus = TokenIs('-');
  NextToken();
  TExpTokenPtr node = TakeExpToken(nkUnary, minus ? opNegate : opPlusSign, minus ? "-" : "+");
  node->Left = ParsePrimary(flags);
  node->CopyTyping(*node->Left);
  return node;
}

TExpTokenPtr TExpressionParser::ParsePrimary(uint8_t flags) {
  // Each primary, including each parenthesised level, adds a level of nesting.
  TNestingGuard guard(*this, nesting_);
  switch (token_class_) {
    case ltSymbol:
      return ParseSymbol(flags);
    case ltBracketName:
      // A bracket name is always a column, so this is how to write a column named like a keyword
      // or function.
      return ParseColumn(TokenText());
    case ltSingleQuoted:
    case ltDoubleQuoted: {
      std::string text = TokenText();
      NextToken();
      // A quoted string followed by '.' is a correlation name, as in 'T'.x; otherwise it is a
      // string constant.
      if (TokenIs('.')) return ParseColumn(std::move(text));
      TExpTokenPtr node = TakeExpToken(nkConstant, opNone, text);
      node->DataType = TypeString;
      node->PutString(text);
      return node;
    }
    case ltCharCode:
      return ParseCharCode();
    case ltInteger:
    case ltFloat:
      return ParseNumber();
    case '(': {
      NextToken();
      TExpTokenPtr node = ParseOr(flags);
      ExpectRightParenthesis("Right parentheses expected, instead found '");
      return node;
    }
    case '*': {
      // * as a column needs pfAllColumns, which aggregates add for their argument.
      if (!(flags & pfAllColumns)) RaiseError("* (all columns) symbol is not allowed");
      NextToken();
      TExpTokenPtr node = TakeExpToken(nkColumn, opNone, "*");
      node->ColumnName = "*";
      return node;
    }
    case '?': {
      if (!(flags & pfParameters)) RaiseError("Parameters are not allowed");
      NextToken();
      TExpTokenPtr node = TakeExpToken(nkConstant, opNone, "?");
      node->IsParameter = true;
      node->IsNull = true;
      return node;
    }
    default:
      RaiseError("Unknown or unexpected symbol '" + TokenText() + "' found");
  }
}

// "#65" gives the one-byte string with code 65. A lone "#", or a code of 256 or more, raises.
TExpTokenPtr TExpressionParser::ParseCharCode() {
  const std::string text = TokenText();
  const std::string_view digits = std::string_view(text).substr(1);
  int code = -1;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || code < 0 ||
      code > kMaxCharCode) {
    RaiseError("Character constants (#) must be within the range of 0 to 255");
  }
  TExpTokenPtr node = TakeExpToken(nkConstant, opNone, text);
  node->DataType = TypeString;
  const char c = static_cast<char>(code);
  node->PutString(std::string_view(&c, 1), false);
  NextToken();
  return node;
}

// The number takes the narrowest type that reads the whole text: "2147483647" is an INTEGER and
// "2147483648" a LARGEINT. Larger integers, and any text with a dot or exponent, go to
// ParseEngineFloat, whose EConvertError becomes a parse error.
TExpTokenPtr TExpressionParser::ParseNumber() {
  const std::string text = TokenText();
  TExpTokenPtr node = TakeExpToken(nkConstant, opNone, text);
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const auto whole = [&](auto& value) {
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last;
  };
  int32_t i32 = 0;
  int64_t i64 = 0;
  if (token_class_ == ltInteger && whole(i32)) {
    SetType(*node, TypeInteger, sizeof(int32_t));
    node->Put(i32);
  } else if (token_class_ == ltInteger && whole(i64)) {
    SetType(*node, TypeLargeInt, sizeof(int64_t));
    node->Put(i64);
  } else {
    try {
      const double value = ParseEngineFloat(text);
      SetType(*node, TypeFloat, sizeof(double));
      node->Put(value);
    } catch (const EConvertError&) {
      RaiseError("Constant '" + text + "' is not a valid number ");
    }
  }
  NextToken();
  return node;
}

// Entered in one of two states: with a bracket name current, which is skipped here, or with a
// quoted or plain name already consumed and '.' current. After '.', the next name (or *) becomes
// the column and the first name becomes the correlation name: [Orders].[Total] gives correlation
// Orders, column Total. The node's text is the column name alone.
TExpTokenPtr TExpressionParser::ParseColumn(std::string name) {
  // name is the current token, or a correlation name with "." current.
  TExpTokenPtr node = TakeExpToken(nkColumn, opNone);
  if (!TokenIs('.')) NextToken();
  if (TokenIs('.')) {
    NextToken();
    if (!TokenIs(ltSymbol) && !TokenIs(ltBracketName) && !TokenIs(ltSingleQuoted) &&
        !TokenIs(ltDoubleQuoted) && !TokenIs('*')) {
      RaiseTokenError(
          "Symbol or string expression expected after table correlation name separator '.', "
          "instead found '");
    }
    node->CorrelationName = std::move(name);
    name = TokenText();
    NextToken();
  }
  node->Text = name;
  node->ColumnName = std::move(name);
  return node;
}

// Tried in order: aggregate words, constant keywords, function words, then a column. A symbol
// followed by '(' that is none of these raises as an unknown function.
TExpTokenPtr TExpressionParser::ParseSymbol(uint8_t flags) {
  for (const auto& aggregate : kAggregates) {
    if (TokenIsKeyword(aggregate.Word)) {
      if (!(flags & pfAggregates)) RaiseError("Aggregate functions are not allowed");
      return ParseAggregate(flags);
    }
  }
  if (TExpTokenPtr constant = ParseConstantKeyword()) return constant;
  if (TExpTokenPtr function = ParseFunction(flags)) return function;
  std::string name = TokenText();
  NextToken();
  if (TokenIs('(')) RaiseError("Unknown or unexpected function '" + name + "' found");
  if (!TokenIs('.')) {
    TExpTokenPtr node = TakeExpToken(nkColumn, opNone, name);
    node->ColumnName = std::move(name);
    return node;
  }
  return ParseColumn(std::move(name));
}

// The argument is a sum parsed with pfAllColumns added, so COUNT(*) is accepted and no comparison
// may appear inside.
TExpTokenPtr TExpressionParser::ParseAggregate(uint8_t flags) {
  const std::string name = TokenText();
  uint8_t code = opNone;
  for (const auto& aggregate : kAggregates) {
    if (TokenIsKeyword(aggregate.Word)) code = aggregate.Code;
  }
  TExpTokenPtr node = TakeExpToken(nkFunction, code, name);
  NextToken();
  if (!TokenIs('(')) {
    RaiseError("Left parentheses expected after aggregate function '" + name +
               "', instead found '" + TokenText() + "'");
  }
  NextToken();
  node->Args.push_back(ParseSum(static_cast<uint8_t>(flags | pfAllColumns)));
  if (!TokenIs(')')) {
    RaiseError("Right parentheses expected after aggregate " + name +
               " function argument, instead found '" + TokenText() + "'");
  }
  NextToken();
  return node;
}

// The clock is read, and its value stored in the constant node, while parsing. Empty parentheses
// after the keyword are accepted, so CURRENT_DATE and CURRENT_DATE() give the same node.
TExpTokenPtr TExpressionParser::ParseCurrent(uint8_t type, std::string_view keyword) {
  TExpTokenPtr node = TakeExpToken(nkConstant, opNone, TokenText());
  const TLocalClock now = LocalClockNow();
  NextToken();
  if (TokenIs('(')) {
    NextToken();
    ExpectRightParenthesis("Right parentheses expected after first " + std::string(keyword) +
                           " function parentheses, instead found '");
  }
  switch (type) {
    case TypeDate:
      SetType(*node, TypeDate, sizeof(int32_t));
      node->Put<int32_t>(now.DayNumber);
      break;
    case TypeTime:
      SetType(*node, TypeTime, sizeof(int32_t));
      node->Put<int32_t>(now.Milliseconds);
      break;
    default:
      SetType(*node, TypeTimestamp, sizeof(double));
      node->Put(MakeEngineTimestamp(now.DayNumber, now.Milliseconds));
      break;
  }
  return node;
}

// Returns null without moving when the symbol is not a constant keyword, so ParseSymbol goes on to
// functions.
TExpTokenPtr TExpressionParser::ParseConstantKeyword() {
  if (TokenIsKeyword("TRUE") || TokenIsKeyword("FALSE")) {
    TExpTokenPtr node = TakeExpToken(nkConstant, opNone, TokenText());
    SetBoolean(*node);
    node->Put<uint16_t>(TokenIsKeyword("TRUE") ? 1 : 0);
    NextToken();
    return node;
  }
  if (TokenIsKeyword("NULL")) {
    TExpTokenPtr node = TakeExpToken(nkConstant, opNone, TokenText());
    node->IsNull = true;
    NextToken();
    return node;
  }
  if (TokenIsKeyword("CURRENT_DATE")) return ParseCurrent(TypeDate, "CURRENT_DATE");
  if (TokenIsKeyword("CURRENT_TIME")) return ParseCurrent(TypeTime, "CURRENT_TIME");
  if (TokenIsKeyword("CURRENT_TIMESTAMP")) {
    return ParseCurrent(TypeTimestamp, "CURRENT_TIMESTAMP");
  }
  return nullptr;
}

// Sets the CAST node's own DataType and SubType. Size arguments are primaries pushed after the
// value, so CHAR(10) adds one and DECIMAL(10, 2) adds two, while DECIMAL(10) raises.
void TExpressionParser::ParseCastType(TExpToken& cast, uint8_t flags) {
  const TCastTypeWord* word = nullptr;
  for (const auto& candidate : kCastTypes) {
    // Keyword matching needs the exact length, so INT never matches INTEGER and at most one word
    // matches.
    if (TokenIsKeyword(candidate.Word)) word = &candidate;
  }
  for (const auto& candidate : kMoreCastTypes) {
    if (TokenIsKeyword(candidate.Word)) word = &candidate;
  }
  if (!word) RaiseTokenError("SQL data type keyword expected, instead found '");
  cast.DataType = word->Type;
  cast.SubType = word->SubType;
  const std::string name(word->Word);
  NextToken();
  if (word->Arguments == ArgsNone) return;
  if (word->Arguments == ArgsNoneOrTwo && !TokenIs('(')) {
    // BLOB without arguments is a binary BLOB; DECIMAL, NUMERIC and FLOAT
    // keep their defaults.
    return;
  }
  Expect('(', "Left parentheses expected after " + name + " data type, instead found '");
  cast.Args.push_back(ParsePrimary(flags));
  if (word->Arguments == ArgsNoneOrTwo) {
    // These words take no arguments or two: a lone one leaves ")" where
    // the second must stand.
    if (TokenIs(')')) RaiseError("Unknown or unexpected symbol ')' found");
    Expect(',', "Comma expected after first " + name + " argument, instead found '");
    cast.Args.push_back(ParsePrimary(flags));
  }
  ExpectRightParenthesis("Right parentheses expected after " + name +
                         " data type arguments, instead found '");
}

// Returns null, with the token untouched, when the symbol is not a function word. Otherwise the
// node takes the table's type and a size from PhysicalSize; CAST then gets its type from
// ParseCastType and ROUND from its first argument. Each case reads its own syntax, for example
// SUBSTRING(s FROM p [FOR n]), REPLACE(a WITH b IN s), POS(a IN s) and EXTRACT(part FROM x).
TExpTokenPtr TExpressionParser::ParseFunction(uint8_t flags) {
  struct TFunctionWord {
    std::string_view Word;
    uint8_t Code;
    uint8_t Type;  // set by the parser; 0 = by typing
  };
  static constexpr std::array<TFunctionWord, 18> kFunctions{{
      {"UPPER", fnUpper, TypeString},
      {"LOWER", fnLower, TypeString},
      {"LENGTH", fnLength, TypeInteger},
      {"SUBSTRING", fnSubstring, TypeString},
      {"REPLACE", fnReplace, TypeString},
      {"POS", fnPos, TypeInteger},
      {"OCCURS", fnOccurs, TypeInteger},
      {"CAST", fnCast, TypeNone},
      {"TRIM", fnTrimBoth, TypeString},
      {"EXTRACT", fnExtractYear, TypeInteger},
      {"ABS", fnAbs, TypeNone},
      {"ROUND", fnRound, TypeNone},
      {"IF", fnIf, TypeNone},
      {"IFNULL", fnIfNull, TypeNone},
      {"COALESCE", fnCoalesce, TypeNone},
      {"TEXTSEARCH", fnTextSearch, TypeBoolean},
      {"TEXTOCCURS", fnTextOccurs, TypeWord},
      {"LASTAUTOINC", fnLastAutoInc, TypeInteger},
  }};
  const TFunctionWord* word = nullptr;
  for (const auto& candidate : kFunctions) {
    if (TokenIsKeyword(candidate.Word)) word = &candidate;
  }
  static constexpr TFunctionWord kIdentCurrent{"IDENT_CURRENT", fnIdentCurrent, TypeInteger};
  if (TokenIsKeyword(kIdentCurrent.Word)) word = &kIdentCurrent;
  if (!word) return nullptr;

  const std::string f(word->Word);
  TExpTokenPtr node = TakeExpToken(nkFunction, word->Code, TokenText());
  node->DataType = word->Type;
  node->ValueSize = PhysicalSize(word->Type, 0);
  NextToken();
  // Every function word must be followed by '(', unlike CURRENT_DATE, where the parentheses are
  // optional.
  Expect('(', "Left parentheses expected after " + f + " keyword, instead found '");
  const std::string argument_end =
      "Right parentheses expected after " + f + " function argument, instead found '";
  const std::string arguments_end =
      "Right parentheses expected after " + f + " function arguments, instead found '";
  switch (word->Code) {
    case fnUpper:
    case fnLower:
    case fnLength:
    case fnAbs:
      node->Args.push_back(ParseSum(flags));
      ExpectRightParenthesis(argument_end);
      break;
    case fnLastAutoInc:
    case fnIdentCurrent:
      // These take a single primary, so an expression argument must be parenthesised.
      node->Args.push_back(ParsePrimary(flags));
      ExpectRightParenthesis(argument_end);
      break;
    case fnTextSearch:
    case fnTextOccurs:
      // The text comes first as a sum; after IN comes a single primary.
      node->Args.push_back(ParseSum(flags));
      ExpectKeyword("IN",
                    "IN keyword expected after first " + f + " function argument, instead found '");
      node->Args.push_back(ParsePrimary(flags));
      ExpectRightParenthesis(argument_end);
      break;
    case fnSubstring:
      node->Args.push_back(ParseSum(flags));
      ExpectKeyword(
          "FROM", "FROM keyword expected after first SUBSTRING function argument, instead found '");
      node->Args.push_back(ParseSum(flags));
      if (TokenIsKeyword("FOR")) {
        NextToken();
        node->Args.push_back(ParseSum(flags));
      }
      ExpectRightParenthesis(arguments_end);
      break;
    case fnReplace:
      node->Args.push_back(ParseSum(flags));
      ExpectKeyword("WITH",
                    "WITH keyword expected after first REPLACE function argument, instead found '");
      node->Args.push_back(ParseSum(flags));
      ExpectKeyword("IN",
                    "IN keyword expected after second REPLACE function argument, instead found '");
      node->Args.push_back(ParseSum(flags));
      ExpectRightParenthesis(arguments_end);
      break;
    case fnPos:
    case fnOccurs:
      node->Args.push_back(ParseSum(flags));
      ExpectKeyword("IN",
                    "IN keyword expected after first " + f + " function argument, instead found '");
      node->Args.push_back(ParseSum(flags));
      ExpectRightParenthesis(arguments_end);
      break;
    case fnCast:
      node->Args.push_back(ParseSum(flags));
      ExpectKeyword("AS",
                    "AS keyword expected after first CAST function argument, instead found '");
      ParseCastType(*node, flags);
      ExpectRightParenthesis(arguments_end);
      break;
    case fnTrimBoth:
      // The LEADING, TRAILING or BOTH word is required and picks the op code. The trim character
      // is a primary, such as 'x' or #32.
      if (TokenIsKeyword("LEADING")) {
        node->OpCode = fnTrimLeading;
      } else if (TokenIsKeyword("TRAILING")) {
        node->OpCode = fnTrimTrailing;
      } else if (!TokenIsKeyword("BOTH")) {
        RaiseTokenError(
            "LEADING, TRAILING, or BOTH keyword expected after TRIM keyword, instead found '");
      }
      NextToken();
      node->Args.push_back(ParsePrimary(flags));
      ExpectKeyword("FROM",
                    "FROM keyword expected after second TRIM function argument, instead found '");
      node->Args.push_back(ParseSum(flags));
      ExpectRightParenthesis(arguments_end);
      break;
    case fnExtractYear: {
      bool found = false;
      // The matched part word sets the op code to fnExtractYear plus its index, so WEEK gives
      // fnExtractYear + 2.
      for (size_t i = 0; i < kExtractParts.size(); ++i) {
        if (TokenIsKeyword(kExtractParts[i])) {
          node->OpCode = static_cast<uint8_t>(fnExtractYear + i);
          found = true;
        }
      }
      if (!found) {
        RaiseTokenError(
            "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, or SECOND keyword "
            "expected "
            "after EXTRACT keyword, instead found '");
      }
      NextToken();
      ExpectKeyword(
          "FROM", "FROM keyword expected after second EXTRACT function argument, instead found '");
      node->Args.push_back(ParseSum(flags));
      ExpectRightParenthesis(arguments_end);
      break;
    }
    case fnRound:
      node->Args.push_back(ParseSum(flags));
      if (TokenIsKeyword("TO")) {
        NextToken();
        node->Args.push_back(ParsePrimary(flags));
      }
      node->CopyTyping(*node->Args.front());
      ExpectRightParenthesis(arguments_end);
      break;
    case fnIf:
    case fnIfNull: {
      // Only IF's condition may use LIKE, BETWEEN, IN and IS NULL. The condition is parsed from OR
      // down, so it may be any boolean expression. THEN and ELSE may each be replaced by a comma.
      const auto condition_flags =
          static_cast<uint8_t>(word->Code == fnIf ? (flags | pfPredicates) : flags);
      node->Args.push_back(ParseOr(condition_flags));
      if (!TokenIsKeyword("THEN") && !TokenIs(',')) {
        RaiseTokenError("THEN keyword or comma expected after first " + f +
                        " function argument, instead found '");
      }
      NextToken();
      node->Args.push_back(ParseSum(flags));
      if (!TokenIsKeyword("ELSE") && !TokenIs(',')) {
        RaiseTokenError("ELSE keyword or comma expected after second " + f +
                        " function argument, instead found '");
      }
      NextToken();
      node->Args.push_back(ParseSum(flags));
      ExpectRightParenthesis(arguments_end);
      break;
    }
    case fnCoalesce:
      // COALESCE takes one or more comma-separated sums.
      node->Args.push_back(ParseSum(flags));
      while (TokenIs(',')) {
        NextToken();
        node->Args.push_back(ParseSum(flags));
      }
      ExpectRightParenthesis(
          "Expected right parentheses after COALESCE expression arguments, instead found '");
      break;
    default:
      break;
  }
  return node;
}

}  // namespace strata
