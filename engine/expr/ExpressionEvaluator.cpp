/*
 * Evaluates a typed expression tree recursively for one record. Each visited node draws a fresh
 * result node from the pool, typed like itself, and fills it. Columns come from the context's
 * column source and constants are copied. Operators, predicates and functions compute from their
 * children's results. Comparisons settle NULLs first and then order the values by the first type
 * family either side belongs to. Arithmetic picks concatenation, date, BCD, float or wrapping
 * integer rules.
 */
#include "engine/expr/ExpressionEvaluator.h"

#include <cmath>
#include <cstring>

#include "engine/base/EngineError.h"
#include "engine/base/FieldTypes.h"
#include "engine/expr/ExpValue.h"
#include "engine/lang/Language.h"
#include "engine/lang/TextForms.h"

namespace strata {

namespace {

// NaN is neither less nor greater, so it gives order 0.
int Sign(double a, double b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}
template <typename T>
int SignOf(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Order of two non-NULL (or zeroed NULL) values of compatible types.
int CompareValues(const TExpToken& l, const TExpToken& r, const TEvaluationContext& context,
                  bool case_insensitive, uint32_t partial_length) {
  // The checks run from text down to integers. An integer 3 against a float 2.5 compares as
  // doubles and gives 1, while BCD against a float compares currency counts.
  if (IsText(l) || IsText(r)) {
    return LanguageCompareStr(context.LanguageId, context.SortId, l.Str(), r.Str(),
                              case_insensitive, partial_length);
  }
  if (IsBytesType(l.DataType) || IsBytesType(r.DataType) || l.DataType == TypeBlob) {
    // The count is bounded by the left size and both capacities, then capped at 65535 for
    // CompareBytes' 16-bit length.
    const uint32_t n =
        std::min<uint32_t>(l.ValueSize, std::min(l.ValueCapacity(), r.ValueCapacity()));
    return CompareBytes(l.Value(), r.Value(),
                        static_cast<uint16_t>(std::min<uint32_t>(n, UINT16_MAX)), false);
  }
  if (l.DataType == TypeTimestamp || r.DataType == TypeTimestamp) {
    return Sign(TimestampOf(l), TimestampOf(r));
  }
  if (l.DataType == TypeBoolean || r.DataType == TypeBoolean) {
    // Booleans compare by truth only, so any two nonzero values are equal.
    return SignOf<int>(IntegerValue(l) != 0, IntegerValue(r) != 0);
  }
  if (l.DataType == TypeBcd || r.DataType == TypeBcd) {
    return SignOf(CurrencyValue(l), CurrencyValue(r));
  }
  if (l.DataType == TypeFloat || r.DataType == TypeFloat) {
    return Sign(DoubleValue(l), DoubleValue(r));
  }
  return SignOf(IntegerValue(l), IntegerValue(r));
}

// Any code not listed, opLessEqual among them, tests order <= 0.
bool Holds(uint8_t code, int order) {
  switch (code) {
    case opEqual:
      return order == 0;
    case opNotEqual:
      return order != 0;
    case opGreater:
      return order > 0;
    case opLess:
      return order < 0;
    case opGreaterEqual:
      return order >= 0;
    default:
      return order <= 0;
  }
}

void PutBoolean(TExpToken& result, bool value) {
  result.DataType = TypeBoolean;
  result.Put<uint16_t>(value ? 1 : 0);
}

bool IsTrue(const TExpToken& value) {
  return !value.IsNull && IntegerValue(value) != 0;
}

constexpr int64_t kMsPerDay = kMSecsPerDay;

// Wrapping integer arithmetic.
int64_t Wrap64(uint8_t code, int64_t a, int64_t b) {
  // Unsigned arithmetic wraps modulo 2^64, where signed overflow would be undefined. Any code but
  // add and subtract multiplies.
  const auto ua = static_cast<uint64_t>(a);
  const auto ub = static_cast<uint64_t>(b);
  switch (code) {
    case opAdd:
      return static_cast<int64_t>(ua + ub);
    case opSubtract:
      return static_cast<int64_t>(ua - ub);
    default:
      return static_cast<int64_t>(ua * ub);
  }
}

// NULL operands count as empty text. With "ab" and "cde", n is 5: a string result gets ValueSize
// 6, counting the terminator, and a BLOB gets 5.
void Concatenate(const TExpToken& l, const TExpToken& r, TExpToken& result) {
  const std::string_view a = l.IsNull ? std::string_view() : l.StrView();
  const std::string_view b = r.IsNull ? std::string_view() : r.StrView();
  CheckComputedValueSize(a.size() + b.size());
  const auto n = static_cast<uint32_t>(a.size() + b.size());
  result.ReserveValue(n + 1);
  if (!a.empty()) std::memcpy(result.Value(), a.data(), a.size());
  if (!b.empty()) std::memcpy(result.Value() + a.size(), b.data(), b.size());
  result.Value()[n] = 0;
  result.ValueSize = result.DataType == TypeBlob ? n : n + 1;
  result.IsNull = false;
}

// Date, time and timestamp arithmetic; false when the operands are not of
// such a kind.
bool DateArithmetic(uint8_t code, const TExpToken& l, const TExpToken& r, TExpToken& result) {
  const uint8_t lt = l.DataType;
  const uint8_t rt = r.DataType;
  if (!IsDateTimeType(lt) && !IsDateTimeType(rt)) return false;
  if (code == opAdd) {
    const TExpToken& moment = IsDateTimeType(lt) ? l : r;
    // Whichever operand is the date, time or timestamp is the moment, and the other is an integer
    // count. A timestamp adds whole days in milliseconds, while dates and times add the count to
    // their own number in 32 bits.
    const int64_t count = IntegerValue(IsDateTimeType(lt) ? r : l);
    if (moment.DataType == TypeTimestamp) {
      result.Put(moment.Get<double>() + static_cast<double>(count) * kMsPerDay);
    } else {
      result.Put(static_cast<int32_t>(Wrap64(opAdd, IntegerValue(moment), count)));
    }
    return true;
  }
  // code == opSubtract: the left operand is the date, time or timestamp.
  if (lt == TypeTimestamp) {
    const double ts = l.Get<double>();
    if (rt == TypeTimestamp) {
      result.Put(ts - r.Get<double>());
    } else if (rt == TypeDate || rt == TypeTime) {
      // A difference in days or milliseconds; a timestamp that is no number
      // or lies too far away (a damaged record) has none.
      const double days = std::floor(ts / kMsPerDay);
      // With ts at 2.5 days in milliseconds, days is 2. Minus date 1 gives 1, and minus a time
      // gives the milliseconds past midnight less that time.
      const double difference =
          rt == TypeDate ? days - r.Get<int32_t>() : ts - days * kMsPerDay - r.Get<int32_t>();
      int32_t value = 0;
      if (TruncatedInt32(difference, value)) {
        result.Put(value);
      } else {
        result.SetNull();
      }
    } else {
      // Any other right operand is a number of days.
      result.Put(ts - static_cast<double>(IntegerValue(r)) * kMsPerDay);
    }
    return true;
  }
  result.Put(static_cast<int32_t>(Wrap64(opSubtract, IntegerValue(l), IntegerValue(r))));
  return true;
}

void Arithmetic(const TExpToken& node, const TExpToken& l, const TExpToken& r, TExpToken& result) {
  const uint8_t code = node.OpCode;
  // Concatenation runs before the NULL test, so text plus NULL gives the other text, not NULL.
  if (code == opAdd && (IsText(l) || IsText(r))) {
    Concatenate(l, r, result);
    return;
  }
  if (l.IsNull || r.IsNull || result.DataType == TypeNone) {
    result.SetNull();
    return;
  }
  if (DateArithmetic(code, l, r, result)) return;
  switch (result.DataType) {
    case TypeBcd: {
      // 128-bit intermediates keep the product of two counts from overflowing before the rescale.
      // With ten-thousandths, 2.5 * 1.5 is 25000 * 15000 / 10000 = 37500 (3.75), and 1 / 3 is
      // 10000 * 10000 / 30000 = 3333 (0.3333), truncated toward zero.
      const __int128 a = CurrencyValue(l);
      const __int128 b = CurrencyValue(r);
      __int128 c = 0;
      if (code == opAdd) {
        c = a + b;
      } else if (code == opSubtract) {
        c = a - b;
      } else if (code == opMultiply) {
        c = a * b / kCurrencyScale;
      } else {
        if (b == 0) return result.SetNull();
        c = a * kCurrencyScale / b;
      }
      // Results beyond the 64-bit count give NULL instead of wrapping.
      if (c > INT64_MAX || c < INT64_MIN) return result.SetNull();
      PutCurrency(result, static_cast<int64_t>(c));
      return;
    }
    case TypeFloat: {
      const double a = DoubleValue(l);
      const double b = DoubleValue(r);
      // Division by zero gives NULL, not an infinity or NaN.
      if (code == opDivide && b == 0) return result.SetNull();
      result.Put(code == opAdd        ? a + b
                 : code == opSubtract ? a - b
                 : code == opMultiply ? a * b
                                      : a / b);
      return;
    }
    default:
      // Integer results: 32 bits unless a 64-bit operand takes part; the
      // wrap to the result's width is PutInteger's.
      PutInteger(result, Wrap64(code, IntegerValue(l), IntegerValue(r)));
      return;
  }
}

void Negate(const TExpToken& operand, TExpToken& result) {
  // Negating in unsigned arithmetic wraps the most negative value to itself instead of
  // overflowing.
  if (operand.IsNull) return result.SetNull();
  switch (operand.DataType) {
    case TypeFloat:
    case TypeTimestamp:
      result.Put(-operand.Get<double>());
      return;
    case TypeBcd:
      PutCurrency(result, static_cast<int64_t>(0 - static_cast<uint64_t>(CurrencyValue(operand))));
      return;
    case TypeDate:
    case TypeTime:
      result.Put(static_cast<int32_t>(0 - static_cast<uint32_t>(operand.Get<int32_t>())));
      return;
    default:
      PutInteger(result, static_cast<int64_t>(0 - static_cast<uint64_t>(IntegerValue(operand))));
      return;
  }
}

// Declared ahead because EvaluatePredicate and Evaluate call each other.
TExpTokenPtr Evaluate(const TExpToken& node, const TEvaluationContext& context);

// The NOT forms invert the final result, so under two-valued logic a NULL tested value gives TRUE
// for NOT LIKE.
void EvaluatePredicate(const TExpToken& node, const TEvaluationContext& context,
                       TExpToken& result) {
  const TExpTokenPtr tested = Evaluate(*node.Args.at(0), context);
  bool holds = false;
  switch (node.OpCode) {
    case prLike:
    case prNotLike: {
      const TExpTokenPtr pattern = Evaluate(*node.Args.at(1), context);
      holds =
          !tested->IsNull && !pattern->IsNull && LikeMatch(tested->Str(), pattern->Str(), context);
      break;
    }
    case prIn:
    case prNotIn:
      // Stops at the first equal item, and later items are not evaluated. Two NULLs count as equal
      // here, so NULL IN (NULL) is TRUE.
      for (size_t i = 1; i < node.Args.size() && !holds; ++i) {
        const TExpTokenPtr value = Evaluate(*node.Args[i], context);
        holds = CompareWithNullRules(opEqual, *tested, *value, context);
      }
      break;
    case prBetween:
    case prNotBetween: {
      const TExpTokenPtr low = Evaluate(*node.Args.at(1), context);
      // Both bounds are inclusive, and the upper bound is evaluated only when the lower one holds.
      holds = CompareWithNullRules(opGreaterEqual, *tested, *low, context);
      if (holds) {
        const TExpTokenPtr high = Evaluate(*node.Args.at(2), context);
        holds = CompareWithNullRules(opLessEqual, *tested, *high, context);
      }
      break;
    }
    default:
      RaiseEngineError(STRATA_SQLPARSE, {.DetailText = "Internal error: predicate '" + node.Text +
                                                       "' specified illegally"});
  }
  const bool negated =
      node.OpCode == prNotLike || node.OpCode == prNotIn || node.OpCode == prNotBetween;
  PutBoolean(result, holds != negated);
}

TExpTokenPtr Evaluate(const TExpToken& node, const TEvaluationContext& context) {
  // The result takes the node's typing before it is filled, so fetches, arithmetic and stores
  // write in the node's type.
  TExpTokenPtr result = TakeExpToken();
  result->Kind = nkConstant;
  result->CopyTyping(node);
  result->CaseInsensitive = node.CaseInsensitive;
  result->PartialLength = node.PartialLength;
  switch (node.Kind) {
    case nkColumn:
      if (!context.Columns || node.FieldNo == 0) {
        RaiseEngineError(
            STRATA_SQLPARSE,
            {.DetailText = "Internal error: Column '" + node.ColumnName + "' specified illegally"});
      }
      context.Columns->FetchColumn(node, *result);
      break;
    case nkConstant:
      result->CopyFrom(node);
      break;
    case nkUnary: {
      const TExpTokenPtr operand = Evaluate(*node.Left, context);
      if (node.OpCode == opNot) {
        PutBoolean(*result, !IsTrue(*operand));
      } else if (node.OpCode == opNegate) {
        Negate(*operand, *result);
      } else {
        // Any other unary code passes the operand's value through unchanged.
        result->CopyFrom(*operand);
      }
      break;
    }
    case nkBinary:
      if (node.OpCode == opAnd || node.OpCode == opOr) {
        // The right operand first; the left only when the right does not decide.
        const bool right = IsTrue(*Evaluate(*node.Right, context));
        // For AND a false right side decides FALSE, and for OR a true one decides TRUE. The left
        // side is then not evaluated. NULL counts as false.
        const bool decided = node.OpCode == opAnd ? !right : right;
        PutBoolean(*result, decided ? right : IsTrue(*Evaluate(*node.Left, context)));
      } else {
        const TExpTokenPtr left = Evaluate(*node.Left, context);
        const TExpTokenPtr right = Evaluate(*node.Right, context);
        if (IsComparisonCode(node.OpCode)) {
          PutBoolean(*result, CompareWithNullRules(node.OpCode, *left, *right, context));
        } else {
          Arithmetic(node, *left, *right, *result);
        }
      }
      break;
    case nkStringCompare: {
      const TExpTokenPtr left = Evaluate(*node.Left, context);
      const TExpTokenPtr right = Evaluate(*node.Right, context);
      // Only this node kind passes case-insensitivity and partial length; plain binary comparisons
      // use the defaults.
      PutBoolean(*result, CompareWithNullRules(node.OpCode, *left, *right, context,
                                               node.CaseInsensitive, node.PartialLength));
      break;
    }
    case nkFunction:
      EvaluateFunction(node, context, *result);
      break;
    case nkPredicate:
      EvaluatePredicate(node, context, *result);
      break;
    default:
      RaiseEngineError(STRATA_SQLPARSE, {.DetailText = "Internal error: expression '" + node.Text +
                                                       "' specified illegally"});
  }
  return result;
}

}  // namespace

// With an equality code, or with non-text operands, NULLs are settled first: two NULLs are equal,
// and a NULL against a value is only unequal. Ordering codes on text, or on two non-text NULLs,
// fall through to CompareValues on the stored values.
bool CompareWithNullRules(uint8_t code, const TExpToken& left, const TExpToken& right,
                          const TEvaluationContext& context, bool case_insensitive,
                          uint32_t partial_length) {
  const bool text = IsText(left) || IsText(right);
  if (code == opEqual || code == opNotEqual || !text) {
    if (left.IsNull && right.IsNull && (code == opEqual || code == opNotEqual)) {
      return code == opEqual;
    }
    if (left.IsNull != right.IsNull) return code == opNotEqual;
  }
  return Holds(code, CompareValues(left, right, context, case_insensitive, partial_length));
}

TExpTokenPtr EvaluateExpression(const TExpToken& tree, const TEvaluationContext& context) {
  return Evaluate(tree, context);
}

// A NULL or zero result fails the filter.
bool EvaluatesTrue(const TExpToken& tree, const TEvaluationContext& context) {
  return IsTrue(*Evaluate(tree, context));
}

}  // namespace strata
