// Preparing a typed filter tree for repeated evaluation: comparisons written
// constant-first are mirrored (NormaliseFilter), and a bound copy is built
// (BindFilter) in which constant operands are computed once and converted to
// the type of the column they are compared with, and string equality tests
// become string-comparison nodes carrying the filter's case and
// partial-match options.
#pragma once

#include <cstdint>

#include "engine/expr/ExpToken.h"

namespace strata {

struct TFilterOptions {
  bool CaseInsensitive = false;
  // "*" is an ordinary character: no prefix comparisons from trailing "*".
  bool NoPartialCompare = false;
};

// Walks down from the root through NOT nodes only; a comparison reached there
// whose left operand has no column while its right operand has one is
// swapped and its operator mirrored. Nothing below AND or OR changes.
void NormaliseFilter(TExpToken& tree);

// A new bound tree built from pooled nodes; the typed tree is left as it is.
TExpTokenPtr BindFilter(const TExpToken& tree, const TFilterOptions& options, uint16_t sort_id,
                        uint16_t language_id);

}  // namespace strata
