/*
 * Turns a typed filter tree into the form that evaluation uses. NormaliseFilter changes only the
 * comparison reached from the root through NOT nodes, so that its column side is on the left.
 * BindFilter copies the tree from pooled nodes through a binder whose context carries the table's
 * language and sort ids. Column-free operands are computed once and converted toward the column's
 * type. Equality tests and LIKE patterns against strings can become prefix string comparisons that
 * carry PartialLength and the case setting.
 */
#include "engine/expr/FilterPreparation.h"

#include <string_view>
#include <utility>

#include "engine/base/FieldTypes.h"
#include "engine/expr/ExpValue.h"
#include "engine/expr/ExpressionEvaluator.h"

namespace strata {

namespace {

// Gives the operator that keeps a comparison's meaning once its operands swap: 5 > x becomes x <
// 5. Equality and inequality map to themselves.
uint8_t MirroredCode(uint8_t code) {
  switch (code) {
    case opGreater:
      return opLess;
    case opLess:
      return opGreater;
    case opGreaterEqual:
      return opLessEqual;
    case opLessEqual:
      return opGreaterEqual;
    default:
      return code;
  }
}

// Matches UPPER or LOWER applied to exactly one argument that is a bare column, the left-hand
// shape the case hint needs.
bool IsCaseFunctionOfColumn(const TExpToken& n) {
  return n.Kind == nkFunction && (n.OpCode == fnUpper || n.OpCode == fnLower) &&
         n.Args.size() == 1 && n.Args[0]->Kind == nkColumn;
}
bool IsUpper(const TExpToken& n) {
  return n.Kind == nkFunction && n.OpCode == fnUpper;
}

// Length of the text before a run of trailing marks reaching its end, when
// that text is non-empty, holds no mark and no forbidden character; else -1.
int PrefixBeforeTrailingMarks(std::string_view text, char mark, char forbidden = '\0') {
  // Traced examples: "ab**" gives last 1, prefix "ab" and result 2. "ab" has last + 1 == size, so
  // there is no trailing mark and the result is -1. "**" gives npos and -1. "a*b*" has a mark
  // inside its prefix, so -1.
  const size_t last = text.find_last_not_of(mark);
  if (last == std::string_view::npos || last + 1 == text.size()) return -1;
  const std::string_view prefix = text.substr(0, last + 1);
  if (prefix.find(mark) != std::string_view::npos) return -1;
  if (forbidden && prefix.find(forbidden) != std::string_view::npos) return -1;
  return static_cast<int>(prefix.size());
}

class TBinder {
 public:
  TBinder(const TFilterOptions& options, uint16_t sort_id, uint16_t language_id)
      : options_(options) {
    context_.LanguageId = language_id;
    context_.SortId = sort_id;
  }

  TExpTokenPtr Bind(const TExpToken& node);

 private:
  TExpTokenPtr Copy(const TExpToken& node) {
    TExpTokenPtr copy = TakeExpToken();
    copy->CopyFrom(node);
    return copy;
  }
  // Binds an operand with a column; computes one without, converting the
  // value to the typing of like (when given) unless it is NULL, a string or
  // already of that type.
  TExpTokenPtr BindOrCompute(const TExpToken& node, const TExpToken* like);
  TExpTokenPtr BindComparison(const TExpToken& node);
  TExpTokenPtr BindPredicate(const TExpToken& node);

  const TFilterOptions& options_;
  TEvaluationContext context_;
};

TExpTokenPtr TBinder::BindOrCompute(const TExpToken& node, const TExpToken* like) {
  if (ContainsColumn(node)) return Bind(node);
  // The value is computed with the binder's context, so it uses the table's language and sort ids.
  // Text is then copied from the source node.
  TExpTokenPtr value = EvaluateExpression(node, context_);
  value->Text = node.Text;
  if (!like || value->IsNull || value->DataType == TypeString ||
      value->DataType == like->DataType) {
    return value;
  }
  TExpTokenPtr converted = TakeExpToken(nkConstant, opNone, node.Text);
  converted->CopyTyping(*like);
  // The converted node takes the column's typing, so the constant is compared in the column's
  // type.
  ConvertValue(*value, *converted);
  // A value the column's type cannot hold (a number out of its range) stays
  // as it is and compares by value: it must not turn into NULL.
  if (converted->IsNull) return value;
  return converted;
}

TExpTokenPtr TBinder::BindComparison(const TExpToken& node) {
  TExpTokenPtr bound = Copy(node);
  const TExpToken& left = *node.Left;
  const TExpToken& right = *node.Right;
  // The right side must be UPPER and the opcodes must match, so only UPPER(column) compared with
  // UPPER(...) sets the hint.
  if (IsCaseFunctionOfColumn(left) && IsUpper(right) && left.OpCode == right.OpCode) {
    bound->CaseInsensitive = true;
  }
  bound->Left = Bind(left);
  // The right side is bound after the left so that it can use the bound left's typing as its
  // conversion target.
  bound->Right = BindOrCompute(right, bound->Left.get());
  const TExpToken& constant = *bound->Right;
  const bool string_constant = constant.Kind == nkConstant && constant.DataType == TypeString;
  // Only = and <> against a string constant go further. Other comparisons, and right sides that
  // are not constants, stay ordinary binary nodes.
  if (!string_constant || (node.OpCode != opEqual && node.OpCode != opNotEqual)) return bound;
  // A NULL constant is treated as empty text, which always gives a prefix of -1.
  const std::string_view text = constant.IsNull ? std::string_view() : constant.StrView();
  const int prefix = PrefixBeforeTrailingMarks(text, '*');
  // The node becomes a string comparison when the filter is case-insensitive or the text ends in
  // "*"s after a "*"-free prefix. With a case-sensitive filter, = 'ab*' qualifies and = 'a*b' does
  // not.
  if (!options_.CaseInsensitive && prefix < 0) return bound;
  bound->Kind = nkStringCompare;
  bound->CaseInsensitive = options_.CaseInsensitive;
  bound->PartialLength = 0;
  if (!options_.NoPartialCompare) {
    // A text of nothing but "*" keeps them: there is no prefix to compare.
    const size_t kept = text.find_last_not_of('*') + 1;  // npos + 1 == 0
    // Trailing "*"s are stripped and PartialLength is set to the length kept, so 'ab**' becomes
    // 'ab' with PartialLength 2. With NoPartialCompare set, the text stays whole and PartialLength
    // stays 0.
    if (kept > 0 && kept < text.size()) {
      bound->Right->PutString(text.substr(0, kept));
      bound->PartialLength = static_cast<uint32_t>(kept);
    }
  }
  return bound;
}

TExpTokenPtr TBinder::BindPredicate(const TExpToken& node) {
  TExpTokenPtr bound = Copy(node);
  const TExpToken& tested = *node.Args.at(0);
  const bool like = node.OpCode == prLike || node.OpCode == prNotLike;
  // The hint needs the tested operand to be UPPER or LOWER of a column, and every further argument
  // to be UPPER with the same function code. With no further arguments, the tested operand's shape
  // alone decides.
  bool hint = IsCaseFunctionOfColumn(tested);
  for (size_t i = 1; i < node.Args.size(); ++i) {
    hint = hint && IsUpper(*node.Args[i]) && node.Args[i]->OpCode == tested.OpCode;
  }
  bound->CaseInsensitive = hint;
  bound->Args.push_back(Bind(tested));
  for (size_t i = 1; i < node.Args.size(); ++i) {
    // Each further argument is converted toward the tested operand's typing.
    bound->Args.push_back(BindOrCompute(*node.Args[i], bound->Args.front().get()));
  }
  if (!like) return bound;
  TExpToken& pattern = *bound->Args[1];
  // Only a non-NULL constant string pattern can become a prefix comparison.
  if (pattern.Kind != nkConstant || pattern.DataType != TypeString || pattern.IsNull) return bound;
  // "_" may not appear in the prefix. So 'ab%' gives 2, while 'a_%' and 'a%b%' give -1 and stay
  // LIKE predicates.
  const int prefix = PrefixBeforeTrailingMarks(pattern.StrView(), '%', '_');
  if (prefix < 0) return bound;
  // A prefix pattern is a prefix comparison.
  TExpTokenPtr compare =
      TakeExpToken(nkStringCompare, node.OpCode == prLike ? opEqual : opNotEqual, node.Text);
  compare->CopyTyping(*bound);
  compare->CaseInsensitive = hint;
  compare->PartialLength = static_cast<uint32_t>(prefix);
  // The operands are moved out of bound, which is then dropped. The comparison keeps the typing
  // copied from the predicate.
  compare->Left = std::move(bound->Args[0]);
  compare->Right = std::move(bound->Args[1]);
  // The pattern is cut to its prefix, so 'ab%%' becomes 'ab' with PartialLength 2. NOT LIKE turns
  // into <> on the same prefix.
  compare->Right->PutString(compare->Right->StrView().substr(0, static_cast<size_t>(prefix)));
  return compare;
}

TExpTokenPtr TBinder::Bind(const TExpToken& node) {
  switch (node.Kind) {
    case nkUnary: {
      TExpTokenPtr bound = Copy(node);
      bound->Left = Bind(*node.Left);
      return bound;
    }
    case nkBinary:
    case nkStringCompare:
      // Comparison codes of either kind go through BindComparison. Any other binary operator binds
      // both sides recursively, with no conversion.
      if (IsComparisonCode(node.OpCode)) return BindComparison(node);
      {
        TExpTokenPtr bound = Copy(node);
        bound->Left = Bind(*node.Left);
        bound->Right = Bind(*node.Right);
        return bound;
      }
    case nkPredicate:
      return BindPredicate(node);
    case nkFunction: {
      TExpTokenPtr bound = Copy(node);
      // Function arguments get no conversion target: a constant argument is computed once but
      // keeps its own type.
      for (const auto& arg : node.Args) bound->Args.push_back(BindOrCompute(*arg, nullptr));
      return bound;
    }
    default:
      // Leaf kinds such as columns and constants are copied unchanged.
      return Copy(node);
  }
}

}  // namespace

void NormaliseFilter(TExpToken& tree) {
  TExpToken* node = &tree;
  while (node->Kind == nkUnary && node->OpCode == opNot && node->Left) node = node->Left.get();
  if ((node->Kind != nkBinary && node->Kind != nkStringCompare) ||
      !IsComparisonCode(node->OpCode)) {
    return;
  }
  // The operands swap only when the column is entirely on the right. If both sides or neither side
  // hold a column, nothing changes.
  if (!ContainsColumn(*node->Left) && ContainsColumn(*node->Right)) {
    std::swap(node->Left, node->Right);
    node->OpCode = MirroredCode(node->OpCode);
    // Text is reset to match the mirrored operator; = and <> keep theirs.
    switch (node->OpCode) {
      case opGreater:
        node->Text = ">";
        break;
      case opLess:
        node->Text = "<";
        break;
      case opGreaterEqual:
        node->Text = ">=";
        break;
      case opLessEqual:
        node->Text = "<=";
        break;
      default:
        break;
    }
  }
}

TExpTokenPtr BindFilter(const TExpToken& tree, const TFilterOptions& options, uint16_t sort_id,
                        uint16_t language_id) {
  // A temporary binder serves each call, so its reference to options only needs to last for the
  // call.
  return TBinder(options, sort_id, language_id).Bind(tree);
}

}  // namespace strata
