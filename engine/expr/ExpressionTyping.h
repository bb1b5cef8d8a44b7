// TypeCheckExpression: types a parsed tree in place. Every node receives
// its data type, subtype, value size and scale; columns are bound to fields;
// string constants standing for dates and times are converted; every
// operator, function and predicate is checked against its operands.
//
// Children are typed before their parent. The first error is raised with the
// caller's error code, table and detail names and a message ending in
// " in " + the context name; the tree is then left partly typed.
#pragma once

#include <functional>

#include "engine/expr/ExpToken.h"
#include "engine/expr/ExpressionParser.h"

namespace strata {

// Given a column node, answers whether the table has a field of that name
// and, when it has, fills the node's field number, type, subtype, value size
// and scale.
using TColumnResolver = std::function<bool(TExpToken& column)>;

struct TTypeCheckOptions {
  TParseErrorContext Errors;
  bool StringsMayNameColumns = true;
  bool BooleanRewrite = true;
  TColumnResolver Resolver;
};

void TypeCheckExpression(TExpToken& tree, const TTypeCheckOptions& options);

// Whether a value of type right may stand beside one of type left under the
// binary operator code (the compatibility table of the typing rules).
bool OperandsCompatible(uint8_t code, const TExpToken& left, const TExpToken& right);

}  // namespace strata
