/*
 * Type-checks an expression tree in place. TypeCheckExpression builds a TTypeChecker that walks
 * the tree depth first, typing each node's operands before the node itself and setting DataType,
 * SubType, ValueSize, Scale and the Parent links along the way. String constants in some positions
 * may be resolved into columns through the options' Resolver, and a comparison or addition can
 * turn one of them back into a constant. OperandsCompatible is the one rule table shared by binary
 * operators, predicates and the choice functions. When the option is set, each boolean node is
 * checked after typing and may be rewritten as "node = TRUE".
 */
#include "engine/expr/ExpressionTyping.h"

#include <algorithm>
#include <string>

#include "engine/base/EngineError.h"
#include "engine/base/FieldTypes.h"
#include "engine/expr/ExpValue.h"
#include "engine/lang/TextForms.h"

namespace strata {

namespace {

// Value size that SetBooleanType gives every boolean-typed node.
constexpr uint32_t kBooleanSize = 2;
// CAST result size used when there is no length argument and the argument's own ValueSize is 0.
constexpr uint32_t kDefaultCastStringSize = 10;
// Upper bound of the CAST length argument; the lower bound is 1.
constexpr int kMaxCastLength = kMaxFieldSize;
// Accepted range of the BCD scale argument of CAST is 0 to this value; without that argument the
// scale is kDefaultBcdScale.
constexpr int kMaxBcdScale = 4;
constexpr int kDefaultBcdScale = 4;
// ROUND accepts decimal places from 0 to this value.
constexpr int kMaxRoundPlaces = 32;
// Added to the BLOB type argument of CAST to give the subtype, so an argument of 5 yields subtype
// 26.
constexpr uint8_t kBlobSubTypeBase = 21;

// Covers NULL constants and every node left at TypeNone, such as arithmetic on an untyped operand
// (see TypeBinary).
bool IsUntyped(const TExpToken& n) {
  return n.DataType == TypeNone;
}
// The NULL literal: a null constant that was never given a type.
bool IsNullConstant(const TExpToken& n) {
  return n.Kind == nkConstant && n.IsNull && n.DataType == TypeNone;
}
// Parameters are excluded, so a string parameter never names a column and is never converted to a
// date value.
bool IsStringConstant(const TExpToken& n) {
  return n.Kind == nkConstant && n.DataType == TypeString && !n.IsParameter;
}
bool IsBoolean(const TExpToken& n) {
  return n.DataType == TypeBoolean;
}
// 32-bit integers (the smaller integer types fit as well).
bool IsInteger32(const TExpToken& n) {
  return n.DataType == TypeInteger || n.DataType == TypeSmallInt || n.DataType == TypeWord;
}

// Word naming an operand's kind in type-mismatch messages.
std::string KindWord(const TExpToken& n) {
  switch (n.Kind) {
    case nkColumn:
      return "column";
    case nkConstant:
      return "constant";
    case nkFunction:
      return "function";
    default:
      return "expression";
  }
}

// Value size of a type that takes no declared size (strings and bytes
// are sized by their callers).
uint32_t SizeOfType(uint8_t type) {
  return TypeTakesSize(type) ? 0 : static_cast<uint32_t>(PhysicalSize(type, 0));
}

// Every boolean result gets the same typing: no subtype, kBooleanSize and scale 0.
void SetBooleanType(TExpToken& n) {
  n.DataType = TypeBoolean;
  n.SubType = SubNone;
  n.ValueSize = kBooleanSize;
  n.Scale = 0;
}

// A size of 0 means the type's fixed size, so SetType(n, TypeInteger) takes
// PhysicalSize(TypeInteger, 0).
void SetType(TExpToken& n, uint8_t type, uint32_t size = 0) {
  n.DataType = type;
  n.SubType = SubNone;
  n.ValueSize = size ? size : SizeOfType(type);
  n.Scale = 0;
}

// Turns a column named by a string constant back into that constant.
void RevertToConstant(TExpToken& n) {
  // Restores the typing that TypeStringConstant saved before Resolve changed it; clearing
  // NamedByString keeps the same node from being reverted twice.
  n.Kind = nkConstant;
  n.DataType = n.SavedType;
  n.SubType = n.SavedSubType;
  n.ValueSize = n.SavedSize;
  n.Scale = n.SavedScale;
  n.ColumnName.clear();
  n.FieldNo = 0;
  n.NamedByString = false;
}

// A column, or a function with a column somewhere among its arguments.
bool ColumnOperand(const TExpToken& n) {
  return n.Kind == nkColumn || (n.Kind == nkFunction && ContainsColumn(n));
}

// Result type of an arithmetic operator on two typed operands.
uint8_t NumericResult(uint8_t code, uint8_t l, uint8_t r) {
  // The order of tests sets precedence: float beats BCD, BCD beats the division rule, and division
  // beats LargeInt. So Integer / SmallInt gives Float, while LargeInt * Integer gives LargeInt.
  if (l == TypeFloat || r == TypeFloat) return TypeFloat;
  if (l == TypeBcd || r == TypeBcd) return TypeBcd;
  if (code == opDivide) return TypeFloat;
  if (l == TypeLargeInt || r == TypeLargeInt) return TypeLargeInt;
  return TypeInteger;
}

// Addition with text or BLOB on the left gives String only when both sides are String, and BLOB
// otherwise. Date + Integer keeps Date, and Integer + Time gives Time. For subtraction, Date -
// Date and Time - Time give Integer, Timestamp - Timestamp gives Float, Timestamp - Date gives
// Integer, and Date - Integer stays Date.
uint8_t ArithmeticResult(uint8_t code, const TExpToken& left, const TExpToken& right) {
  const uint8_t l = left.DataType;
  const uint8_t r = right.DataType;
  if (code == opAdd) {
    if (IsText(left) || l == TypeBlob) {
      return (l == TypeString && r == TypeString) ? TypeString : TypeBlob;
    }
    if (IsDateTimeType(l)) return l;
    if (IsIntegerType(l) && IsDateTimeType(r)) return r;
    return NumericResult(code, l, r);
  }
  if (code == opSubtract) {
    if (l == TypeDate) return r == TypeDate ? TypeInteger : TypeDate;
    if (l == TypeTime) return r == TypeTime ? TypeInteger : TypeTime;
    if (l == TypeTimestamp) {
      if (r == TypeDate || r == TypeTime) return TypeInteger;
      return r == TypeTimestamp ? TypeFloat : TypeTimestamp;
    }
  }
  return NumericResult(code, l, r);
}

// Holds only a reference to the options, so it must not outlive them; TypeCheckExpression uses it
// as a temporary.
class TTypeChecker {
 public:
  explicit TTypeChecker(const TTypeCheckOptions& options) : options_(options) {}

  void Type(TExpToken& node, TExpToken* parent, bool strings_name_columns);

 private:
  // Fail appends " in " and the context name. FailPlain does not, and is used where the message
  // places the context name itself.
  [[noreturn]] void Fail(const std::string& message) const {
    RaiseEngineError(options_.Errors.ErrorCode,
                     {.TableName = options_.Errors.TableName,
                      .FieldName = options_.Errors.DetailName,
                      .DetailText = message + " in " + options_.Errors.ContextName});
  }
  [[noreturn]] void FailPlain(const std::string& message) const {
    RaiseEngineError(options_.Errors.ErrorCode, {.TableName = options_.Errors.TableName,
                                                 .FieldName = options_.Errors.DetailName,
                                                 .DetailText = message});
  }

  // Without a resolver, no column resolves. So each column other than "*" fails in TypeColumn, and
  // string constants stay constants.
  bool Resolve(TExpToken& column) const { return options_.Resolver && options_.Resolver(column); }
  void TypeStringConstant(TExpToken& node);
  void TypeColumn(TExpToken& node);
  void TypeUnary(TExpToken& node);
  void TypeBinary(TExpToken& node);
  void TypeFunction(TExpToken& node);
  void TypeCast(TExpToken& node);
  void TypeChoice(TExpToken& node);
  void TypePredicate(TExpToken& node);
  // Converts a string constant to the date, time or timestamp type of other.
  void ConvertDateText(TExpToken& text, uint8_t type);
  void RewriteBoolean(TExpToken& node, const TExpToken* parent);
  // Types argument i with node as its parent and returns it; at() throws std::out_of_range when
  // the argument is missing.
  TExpToken& Arg(TExpToken& node, size_t i, bool strings_name_columns) {
    Type(*node.Args.at(i), &node, strings_name_columns);
    return *node.Args[i];
  }

  const TTypeCheckOptions& options_;
};

void TTypeChecker::Type(TExpToken& node, TExpToken* parent, bool strings_name_columns) {
  // Parent is set before the children are typed. Constants other than column-naming strings keep
  // the typing they came with.
  node.Parent = parent;
  switch (node.Kind) {
    case nkConstant:
      // Whether a string may name a column is decided by position: the caller sets it for the
      // root, and functions and predicates set it per argument. Unary and binary nodes pass their
      // own flag down.
      if (strings_name_columns && IsStringConstant(node)) TypeStringConstant(node);
      break;
    case nkColumn:
      TypeColumn(node);
      break;
    case nkUnary:
      Type(*node.Left, &node, strings_name_columns);
      TypeUnary(node);
      break;
    case nkBinary:
    case nkStringCompare:
      Type(*node.Left, &node, strings_name_columns);
      Type(*node.Right, &node, strings_name_columns);
      TypeBinary(node);
      break;
    case nkFunction:
      TypeFunction(node);
      break;
    case nkPredicate:
      TypePredicate(node);
      break;
    default:
      Fail("Unknown or unexpected symbol '" + node.Text + "' found");
  }
  // Runs after the node has its final type, with the real parent, so the rewrite can see whether
  // that parent is NOT, AND or OR.
  if (options_.BooleanRewrite) RewriteBoolean(node, parent);
}

void TTypeChecker::TypeStringConstant(TExpToken& node) {
  // ColumnName is filled before Resolve so the resolver sees the text. Empty text and "*" keep it
  // as ColumnName but are never resolved.
  const std::string text(node.StrView());
  node.ColumnName = text;
  if (text.empty() || text == "*") return;
  // The constant typing is saved before Resolve can overwrite it, so RevertToConstant can restore
  // it later.
  node.SavedType = node.DataType;
  node.SavedSubType = node.SubType;
  node.SavedSize = node.ValueSize;
  node.SavedScale = node.Scale;
  if (Resolve(node)) {
    node.Kind = nkColumn;
    node.NamedByString = true;
  } else {
    node.ColumnName.clear();
  }
}

void TTypeChecker::TypeColumn(TExpToken& node) {
  // "*" is accepted unresolved and stays untyped. Any other column must resolve, or a name error
  // is raised.
  if (node.ColumnName == "*") return;
  if (!Resolve(node)) {
    Fail("Invalid column name '" + node.ColumnName + "' or table correlation name '" +
         node.CorrelationName + "' specified");
  }
}

void TTypeChecker::TypeUnary(TExpToken& node) {
  const TExpToken& operand = *node.Left;
  const uint8_t t = operand.DataType;
  bool allowed = false;
  // NOT takes only booleans. Unary minus and plus take the numeric, date-time and untyped types,
  // and Word only with the plus sign.
  if (node.OpCode == opNot) {
    allowed = t == TypeBoolean;
  } else {
    allowed = t == TypeNone || t == TypeDate || t == TypeSmallInt || t == TypeInteger ||
              t == TypeFloat || t == TypeBcd || t == TypeTime || t == TypeTimestamp ||
              t == TypeLargeInt || (node.OpCode == opPlusSign && t == TypeWord);
  }
  if (!allowed) {
    Fail("Type mismatch between '" + node.Text + "' operator and '" + operand.Text + "'");
  }
  // NOT yields a boolean, and a sign copies its operand's typing, so -SmallInt stays SmallInt.
  if (node.OpCode == opNot) {
    SetBooleanType(node);
  } else {
    node.CopyTyping(operand);
  }
}

void TTypeChecker::ConvertDateText(TExpToken& text, uint8_t type) {
  double value = 0;
  const std::string content(text.StrView());
  // The text is parsed as the target type. Timestamps are stored as a double, while dates and
  // times are truncated to int32.
  if (!TextToDateValue(content, type, value)) {
    Fail("Date, time, or timestamp expression expected, instead found '" + content + "'");
  }
  SetType(text, type);
  if (type == TypeTimestamp) {
    text.Put(value);
  } else {
    text.Put(static_cast<int32_t>(value));
  }
}

void TTypeChecker::TypeBinary(TExpToken& node) {
  const uint8_t code = node.OpCode;
  // The revert rule: two column operands where one was named by a string.
  if ((IsComparisonCode(code) || code == opAdd) && !node.ColumnPair && ColumnOperand(*node.Left) &&
      ColumnOperand(*node.Right)) {
    TExpToken* left_column = FirstColumn(*node.Left);
    TExpToken* right_column = FirstColumn(*node.Right);
    if (right_column && right_column->NamedByString) {
      RevertToConstant(*right_column);
    } else if (left_column && left_column->NamedByString) {
      RevertToConstant(*left_column);
    }
  }
  TExpToken& left = *node.Left;
  TExpToken& right = *node.Right;
  // String constants standing for dates, times and timestamps.
  if (IsDateTimeType(left.DataType) && IsStringConstant(right)) {
    ConvertDateText(right, left.DataType);
  } else if (IsDateTimeType(right.DataType) && IsStringConstant(left)) {
    ConvertDateText(left, right.DataType);
  }
  // The rules are keyed on the left operand's type, which makes Integer + Date valid.
  if (!OperandsCompatible(code, left, right)) {
    Fail("Type mismatch between " + KindWord(left) + " '" + left.Text + "' and " + KindWord(right) +
         " '" + right.Text + "'");
  }
  // Comparisons, AND and OR always yield a boolean, whatever their operands.
  if (IsComparisonCode(code) || code == opAnd || code == opOr) {
    SetBooleanType(node);
    return;
  }
  // Checked before the untyped test below, so text + NULL keeps the text typing instead of
  // becoming TypeNone.
  if (code == opAdd && IsText(left) && IsUntyped(right)) {
    node.CopyTyping(left);  // concatenation counts NULL as empty text
    return;
  }
  // Any other untyped operand leaves the result untyped with no subtype, size or scale.
  if (IsUntyped(right) || IsUntyped(left)) {
    SetType(node, TypeNone);
    return;
  }
  const uint8_t type = ArithmeticResult(code, left, right);
  SetType(node, type);
  // Subtype.
  if (code == opAdd &&
      (left.DataType == TypeBlob || (IsText(left) && right.DataType == TypeBlob))) {
    node.SubType = SubMemo;
  } else if ((code == opAdd || code == opMultiply) && left.SubType == SubNone &&
             right.SubType == SubMoney) {
    node.SubType = SubMoney;
  } else if (left.SubType == SubMoney && IsNumericType(right.DataType)) {
    node.SubType = SubMoney;
  }
  // Size and scale.
  if (code == opAdd && IsText(left) && IsText(right)) {
    node.ValueSize = left.ValueSize + right.ValueSize - 1;
  } else if (type == TypeString) {
    node.ValueSize = std::max(left.ValueSize, right.ValueSize);
  } else if (type == TypeBcd) {
    // The BCD scale is the larger of the BCD operands' scales, with non-BCD operands counting as
    // 0. BCD scale 2 + Integer keeps scale 2.
    node.Scale = std::max(left.DataType == TypeBcd ? left.Scale : uint8_t{0},
                          right.DataType == TypeBcd ? right.Scale : uint8_t{0});
  }
}

void TTypeChecker::TypePredicate(TExpToken& node) {
  // Only the tested expression may be a string that names a column. For LIKE, it must be text and
  // the pattern a String. Every other predicate checks each further argument against the tested
  // one by the rules of equality, after converting date text.
  TExpToken& tested = Arg(node, 0, true);
  const bool like = node.OpCode == prLike || node.OpCode == prNotLike;
  if (like) {
    TExpToken& pattern = Arg(node, 1, false);
    for (const TExpToken* operand : {&tested, &pattern}) {
      const bool ok = operand == &tested ? IsText(tested) : pattern.DataType == TypeString;
      if (!ok) {
        Fail("Type mismatch between " + node.Text + " operator and expression '" + operand->Text +
             "'");
      }
    }
  } else {
    for (size_t i = 1; i < node.Args.size(); ++i) {
      TExpToken& operand = Arg(node, i, false);
      if (IsDateTimeType(tested.DataType) && IsStringConstant(operand)) {
        ConvertDateText(operand, tested.DataType);
      }
      if (!OperandsCompatible(opEqual, tested, operand)) {
        Fail("Type mismatch between " + node.Text + " operator and expression '" + operand.Text +
             "'");
      }
    }
  }
  SetBooleanType(node);
}

// IF and IFNULL use argument 0 as the condition, which IF requires to be boolean; their values
// start at argument 1. COALESCE values start at 0 and never name columns.
void TTypeChecker::TypeChoice(TExpToken& node) {
  const bool coalesce = node.OpCode == fnCoalesce;
  const std::string name = coalesce ? "COALESCE" : (node.OpCode == fnIf ? "IF" : "IFNULL");
  const size_t first = coalesce ? 0 : 1;
  if (!coalesce) {
    TExpToken& condition = Arg(node, 0, true);
    if (node.OpCode == fnIf && !IsBoolean(condition)) {
      Fail("First expression argument of IF function must be a boolean type");
    }
  }
  bool any_value = false;
  bool any_blob = false;
  for (size_t i = first; i < node.Args.size(); ++i) {
    TExpToken& value = Arg(node, i, !coalesce);
    any_value = any_value || !IsNullConstant(value);
    any_blob = any_blob || value.DataType == TypeBlob;
  }
  // At least one value must be something other than the NULL literal.
  if (!any_value) {
    FailPlain("At least one of the " + name + " expression arguments in " +
              options_.Errors.ContextName + " must be a non-NULL value");
  }
  // Only neighbouring values are checked against each other by the rules of equality, not every
  // pair.
  for (size_t i = first; i + 1 < node.Args.size(); ++i) {
    if (!OperandsCompatible(opEqual, *node.Args[i], *node.Args[i + 1])) {
      Fail("Type mismatch between " + name + " expression arguments");
    }
  }
  // The result takes the first value's typing. For strings with no BLOB among the values, size and
  // scale widen to the largest of the values.
  const TExpToken& lead = *node.Args[first];
  node.CopyTyping(lead);
  if (lead.DataType == TypeString && !any_blob) {
    for (size_t i = first; i < node.Args.size(); ++i) {
      node.ValueSize = std::max(node.ValueSize, node.Args[i]->ValueSize);
      node.Scale = std::max(node.Scale, node.Args[i]->Scale);
    }
  }
}

// Allowed argument types of CAST by target.
bool CastAllowed(uint8_t target, uint8_t source) {
  // String, BLOB and byte targets accept any source; every other target lists the sources it
  // takes.
  const auto in = [&](std::initializer_list<uint8_t> types) {
    return std::find(types.begin(), types.end(), source) != types.end();
  };
  switch (target) {
    case TypeString:
    case TypeBlob:
    case TypeBytes:
    case TypeVarBytes:
      return true;
    case TypeDate:
      return in({TypeNone, TypeString, TypeDate, TypeBytes, TypeVarBytes, TypeTimestamp});
    case TypeBoolean:
      return in({TypeNone, TypeString, TypeBoolean, TypeSmallInt, TypeInteger, TypeBcd, TypeBytes,
                 TypeVarBytes, TypeWord, TypeLargeInt});
    case TypeSmallInt:
    case TypeWord:
      return in({TypeNone, TypeString, TypeBoolean, TypeSmallInt, TypeInteger, TypeFloat, TypeBcd,
                 TypeBytes, TypeVarBytes, TypeWord, TypeLargeInt});
    case TypeInteger:
    case TypeFloat:
    case TypeBcd:
    case TypeLargeInt:
      return in({TypeNone, TypeString, TypeSmallInt, TypeInteger, TypeFloat, TypeBcd, TypeBytes,
                 TypeVarBytes, TypeWord, TypeLargeInt});
    case TypeTime:
      return in({TypeNone, TypeString, TypeBytes, TypeVarBytes, TypeTime, TypeTimestamp});
    case TypeTimestamp:
      return in({TypeNone, TypeString, TypeDate, TypeBytes, TypeVarBytes, TypeTime, TypeTimestamp});
    default:
      return false;
  }
}

// The integer value of a constant size argument, or false.
bool ConstantInteger(const TExpToken& n, int64_t& value) {
  // Only a non-null constant of an integer type qualifies; the value is read with IntegerValue.
  if (n.Kind != nkConstant || n.IsNull || !IsIntegerType(n.DataType)) return false;
  value = IntegerValue(n);
  return true;
}

void TTypeChecker::TypeCast(TExpToken& node) {
  // The target type is already in node.DataType when this runs. Only the cast argument may be a
  // column-naming string, and a NULL literal may be cast to any target.
  TExpToken& argument = Arg(node, 0, true);
  for (size_t i = 1; i < node.Args.size(); ++i) Arg(node, i, false);
  if (!IsNullConstant(argument) && !CastAllowed(node.DataType, argument.DataType)) {
    Fail("Type mismatch between " + KindWord(argument) + " '" + argument.Text +
         "' and AS argument");
  }
  const uint8_t target = node.DataType;
  int64_t value = 0;
  switch (target) {
    case TypeString:
    case TypeBytes:
      // A string's size gets one extra byte and a bytes value's size does not, so a length of 20
      // gives 21 for a string and 20 for bytes.
      if (node.Args.size() > 1) {
        if (!ConstantInteger(*node.Args[1], value)) Fail("Length argument must be an integer");
        if (value < 1 || value > kMaxCastLength) {
          Fail("Length argument must be an integer greater than 0 and less than or equal to " +
               std::to_string(kMaxCastLength));
        }
        node.ValueSize = static_cast<uint32_t>(target == TypeString ? value + 1 : value);
      } else {
        node.ValueSize = argument.ValueSize ? argument.ValueSize : kDefaultCastStringSize;
      }
      break;
    case TypeBlob:
      // Size is taken from the argument. With three or more arguments, both extra arguments must
      // be integer constants, and the subtype comes from argument 2 alone, since value is
      // overwritten.
      node.ValueSize = argument.ValueSize;
      if (node.Args.size() > 2) {
        if (!ConstantInteger(*node.Args[1], value))
          Fail("First BLOB type argument must be an integer");
        if (!ConstantInteger(*node.Args[2], value)) Fail("BLOB type argument must be an integer");
        if (value != 1 && value != 2 && value != 3 && value != 5 && value != 7) {
          Fail("BLOB type argument must be an integer with a value of 1,2,3,5, or 7");
        }
        node.SubType = static_cast<uint8_t>(kBlobSubTypeBase + value);
      }
      break;
    case TypeBcd:
      // BCD always gets the fixed stored size; only the scale can vary, and only through argument
      // 2.
      node.ValueSize = kBcdStoredSize;
      node.Scale = kDefaultBcdScale;
      if (node.Args.size() > 2) {
        if (!ConstantInteger(*node.Args[2], value)) Fail("Scale argument must be an integer");
        if (value < 0 || value > kMaxBcdScale) {
          FailPlain(
              "Scale argument must be an integer less than or equal to 4 but greater than or "
              "equal to 0 for the BCD data type " +
              options_.Errors.ContextName);
        }
        node.Scale = static_cast<uint8_t>(value);
      }
      break;
    default:
      node.ValueSize = SizeOfType(target);
      break;
  }
}

void TTypeChecker::TypeFunction(TExpToken& node) {
  // Each branch types its arguments through Arg in the order it reads them. Usually only the main
  // text or value argument may name a column; TEXTSEARCH and TEXTOCCURS let the column argument do
  // so.
  const std::string f = node.Text.empty() ? std::string() : node.Text;
  // A memo source gives a BLOB memo result, and any other source a String; the size is copied from
  // the source.
  const auto text_result = [&](const TExpToken& source) {
    node.DataType = IsMemo(source.DataType, source.SubType) ? TypeBlob : TypeString;
    node.SubType = IsMemo(source.DataType, source.SubType) ? SubMemo : SubNone;
    node.ValueSize = source.ValueSize;
    node.Scale = 0;
  };
  switch (node.OpCode) {
    case fnUpper:
    case fnLower: {
      TExpToken& s = Arg(node, 0, true);
      if (!IsText(s)) {
        Fail(std::string("Type mismatch between ") + (node.OpCode == fnUpper ? "UPPER" : "LOWER") +
             " function and function argument");
      }
      text_result(s);
      return;
    }
    case fnSubstring: {
      TExpToken& s = Arg(node, 0, true);
      if (!IsText(s)) Fail("Expression argument of SUBSTRING function must be a string or memo");
      if (!IsInteger32(Arg(node, 1, false))) {
        Fail("FROM argument of SUBSTRING function must be an integer value");
      }
      if (node.Args.size() > 2 && !IsInteger32(Arg(node, 2, false))) {
        Fail("FOR argument of SUBSTRING function must be an integer value");
      }
      text_result(s);
      return;
    }
    case fnReplace: {
      TExpToken& search = Arg(node, 0, false);
      TExpToken& with = Arg(node, 1, false);
      TExpToken& in = Arg(node, 2, true);
      if (!IsText(in)) Fail("IN argument of REPLACE function must be a string or memo");
      if (search.DataType != TypeString) {
        Fail("Type mismatch between REPLACE function and search string argument");
      }
      if (with.DataType != TypeString) {
        Fail("Type mismatch between REPLACE function and WITH string argument");
      }
      text_result(in);
      return;
    }
    case fnPos:
    case fnOccurs: {
      const std::string name = node.OpCode == fnPos ? "POS" : "OCCURS";
      TExpToken& search = Arg(node, 0, false);
      TExpToken& in = Arg(node, 1, true);
      if (!IsText(in)) Fail("Type mismatch between " + name + " function and IN argument");
      if (search.DataType != TypeString) {
        Fail("Type mismatch between " + name + " function and search string argument");
      }
      SetType(node, TypeInteger);
      return;
    }
    case fnTrimLeading:
    case fnTrimTrailing:
    case fnTrimBoth: {
      TExpToken& c = Arg(node, 0, false);
      TExpToken& s = Arg(node, 1, true);
      if (!IsText(s)) Fail("FROM argument of TRIM function must be a string or memo");
      // A size of 2 is one character plus the extra byte that string sizes carry.
      if (!IsStringConstant(c) || c.ValueSize != 2) {
        Fail("Trim character argument of TRIM function must be a single character constant");
      }
      text_result(s);
      return;
    }
    case fnLength:
      if (!IsText(Arg(node, 0, true))) {
        Fail("Type mismatch between LENGTH function and function argument");
      }
      SetType(node, TypeInteger);
      return;
    case fnCast:
      TypeCast(node);
      return;
    case fnIf:
    case fnIfNull:
    case fnCoalesce:
      TypeChoice(node);
      return;
    case fnAbs: {
      TExpToken& x = Arg(node, 0, true);
      if (!IsNumericType(x.DataType)) {
        Fail("Expression argument of ABS function must be an integer, floating-point, or BCD type");
      }
      node.CopyTyping(x);
      return;
    }
    case fnRound: {
      TExpToken& x = Arg(node, 0, true);
      if (x.DataType != TypeFloat && x.DataType != TypeBcd) {
        Fail("Expression argument of ROUND function must be a floating-point or BCD type");
      }
      if (node.Args.size() > 1) {
        int64_t places = 0;
        if (!ConstantInteger(Arg(node, 1, false), places)) {
          Fail("Decimal places argument of ROUND function must be an integer constant");
        }
        if (places < 0 || places > kMaxRoundPlaces) {
          Fail(
              "Decimal places argument of ROUND function must be an integer constant between 0 "
              "and 32");
        }
      }
      node.CopyTyping(x);
      return;
    }
    case fnTextSearch:
    case fnTextOccurs: {
      const std::string name = node.OpCode == fnTextSearch ? "TEXTSEARCH" : "TEXTOCCURS";
      TExpToken& search = Arg(node, 0, false);
      TExpToken& column = Arg(node, 1, true);
      if (search.DataType != TypeString) {
        Fail("Type mismatch between " + name + " function and search text function argument");
      }
      if (search.Kind != nkConstant) {
        Fail(name + " search text function argument must be a string constant");
      }
      if (column.Kind != nkColumn)
        Fail(name + " function column argument must be a valid column name");
      if (!IsText(column)) {
        Fail("Type mismatch between " + name + " function and column function argument");
      }
      if (node.OpCode == fnTextSearch) {
        SetBooleanType(node);
      } else {
        SetType(node, TypeInteger);
      }
      return;
    }
    default:
      if (node.OpCode >= fnExtractYear && node.OpCode <= fnExtractSecond) {
        TExpToken& v = Arg(node, 0, true);
        // A string constant is tried as a date, then a time, then a timestamp, and the first that
        // parses is converted; text that parses as none of them then fails below.
        if (IsStringConstant(v)) {
          double value = 0;
          const std::string text(v.StrView());
          for (const uint8_t type : {TypeDate, TypeTime, TypeTimestamp}) {
            if (TextToDateValue(text, type, value)) {
              ConvertDateText(v, type);
              break;
            }
          }
        }
        if (!IsDateTimeType(v.DataType)) {
          Fail("FROM argument of EXTRACT function must be a date, time, or timestamp");
        }
        SetType(node, TypeInteger);
        return;
      }
      // Aggregates and the SQL table functions have no meaning here.
      Fail("Unknown or unexpected function '" + f + "' found");
  }
}

void TTypeChecker::RewriteBoolean(TExpToken& node, const TExpToken* parent) {
  // Only boolean columns and boolean CAST, TEXTSEARCH, IF, IFNULL or COALESCE results are
  // rewritten, and only at the root or directly under NOT, AND or OR. So "Active AND x > 1"
  // becomes "(Active = TRUE) AND x > 1".
  if (!IsBoolean(node)) return;
  const bool candidate =
      node.Kind == nkColumn ||
      (node.Kind == nkFunction &&
       (node.OpCode == fnCast || node.OpCode == fnTextSearch || node.OpCode == fnIf ||
        node.OpCode == fnIfNull || node.OpCode == fnCoalesce));
  const bool logical_parent =
      !parent || (parent->Kind == nkUnary && parent->OpCode == opNot) ||
      (parent->Kind == nkBinary && (parent->OpCode == opAnd || parent->OpCode == opOr));
  if (!candidate || !logical_parent) return;
  // The node becomes "node = TRUE": a copy of it moves to the left.
  TExpTokenPtr copy = TakeExpToken();
  copy->CopyFrom(node);
  copy->Left = std::move(node.Left);
  copy->Right = std::move(node.Right);
  copy->Args = std::move(node.Args);
  node.Args.clear();
  copy->Parent = &node;
  for (auto& arg : copy->Args) arg->Parent = copy.get();
  TExpTokenPtr truth = TakeExpToken(nkConstant, opNone, "True");
  SetBooleanType(*truth);
  truth->Put<uint16_t>(1);
  truth->Parent = &node;
  // The node is reset to a boolean "=" with no column fields left over, so later passes see a
  // plain comparison.
  node.Kind = nkBinary;
  node.OpCode = opEqual;
  node.Text = "=";
  node.ColumnName.clear();
  node.FieldNo = 0;
  node.NamedByString = false;
  node.IsNull = false;
  SetBooleanType(node);
  node.Left = std::move(copy);
  node.Right = std::move(truth);
}

}  // namespace

// The left operand's type picks the rule, and an untyped right operand is accepted wherever a rule
// allows TypeNone.
bool OperandsCompatible(uint8_t code, const TExpToken& left, const TExpToken& right) {
  const uint8_t l = left.DataType;
  const uint8_t r = right.DataType;
  const bool r_untyped = r == TypeNone;
  if (IsComparisonCode(code)) {
    // Dates and timestamps compare with each other and times only with times. Booleans and bytes
    // allow only = and <>, while text, numbers and dates allow ordering too.
    const bool ordering = code != opEqual && code != opNotEqual;
    if (l == TypeDate || l == TypeTimestamp) {
      return r_untyped || r == TypeDate || r == TypeTimestamp;
    }
    if (IsText(left)) return r_untyped || IsText(right);
    if (l == TypeBlob) return r_untyped;
    if (l == TypeBoolean) return !ordering && (r_untyped || r == TypeBoolean);
    if (IsNumericType(l)) return r_untyped || IsNumericType(r);
    if (IsBytesType(l)) return !ordering && (r_untyped || IsBytesType(r));
    if (l == TypeTime) return r_untyped || r == TypeTime;
    return false;
  }
  switch (code) {
    case opAnd:
    case opOr:
      return l == TypeBoolean && (r_untyped || r == TypeBoolean);
    case opAdd:
      // Date-time + integer, text + text and integer + date-time are valid; a BLOB on the left is
      // not.
      if (IsDateTimeType(l)) return r_untyped || IsIntegerType(r);
      if (IsText(left)) return r_untyped || IsText(right);
      if (IsIntegerType(l)) return r_untyped || IsNumericType(r) || IsDateTimeType(r);
      if (l == TypeFloat || l == TypeBcd) return r_untyped || IsNumericType(r);
      return false;
    case opSubtract:
      if (l == TypeDate) return r_untyped || r == TypeDate || IsIntegerType(r);
      if (IsNumericType(l)) return r_untyped || IsNumericType(r);
      if (l == TypeTime) return r_untyped || IsIntegerType(r) || r == TypeTime;
      if (l == TypeTimestamp) {
        return r_untyped || IsIntegerType(r) || IsDateTimeType(r);
      }
      return false;
    case opMultiply:
    case opDivide:
      return IsNumericType(l) && (r_untyped || IsNumericType(r));
    default:
      return false;
  }
}

// The root gets no parent, and StringsMayNameColumns decides whether a string at the root may name
// a column.
void TypeCheckExpression(TExpToken& tree, const TTypeCheckOptions& options) {
  TTypeChecker(options).Type(tree, nullptr, options.StringsMayNameColumns);
}

}  // namespace strata
