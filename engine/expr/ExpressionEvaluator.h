// Evaluation of typed expression trees against one record.
//
// Two-valued logic: every comparison yields TRUE or FALSE, never NULL. Every
// visited node takes one result node from the pool and returns its
// children's results before it finishes, so evaluating a tree over many
// records allocates nothing once the pool is warm.
#pragma once

#include <cstdint>

#include "engine/expr/ExpToken.h"

namespace strata {

// Supplies the values of column nodes (the record being evaluated).
class TColumnSource {
 public:
  virtual ~TColumnSource() = default;
  // Fills result's value, value size and null flag with the value of the
  // column bound to column.FieldNo; result's typing is already the column's.
  virtual void FetchColumn(const TExpToken& column, TExpToken& result) = 0;
};

// The table language every string comparison, LIKE, UPPER and LOWER uses,
// and the record's columns (absent while constants are computed).
struct TEvaluationContext {
  uint16_t LanguageId = 0;
  uint16_t SortId = 0;
  TColumnSource* Columns = nullptr;
};

// The value of the tree as a constant node from the pool.
TExpTokenPtr EvaluateExpression(const TExpToken& tree, const TEvaluationContext& context);

// Whether the tree's value is a non-zero boolean (a filter passes).
bool EvaluatesTrue(const TExpToken& tree, const TEvaluationContext& context);

// The comparison of two values under the NULL rules (codes opEqual to
// opLessEqual); case_insensitive and partial_length apply to strings.
bool CompareWithNullRules(uint8_t code, const TExpToken& left, const TExpToken& right,
                          const TEvaluationContext& context, bool case_insensitive = false,
                          uint32_t partial_length = 0);

// Computes a function node from its evaluated arguments into result
// (ExpressionFunctions.cpp).
void EvaluateFunction(const TExpToken& node, const TEvaluationContext& context, TExpToken& result);

// Whether value matches the LIKE pattern (case-sensitive, table language).
bool LikeMatch(const char* value, const char* pattern, const TEvaluationContext& context);

}  // namespace strata
