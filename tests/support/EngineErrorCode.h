// The engine error code an action raises, for tests that check which failure
// a call reports.
#pragma once

#include "engine/base/EngineError.h"

namespace strata_test {

// The code of the EStrataEngineError the action raises, or STRATA_NONE (0)
// when it raises nothing. Other exceptions pass through.
template <typename TAction>
strata::TEngineErrorCode CodeOf(TAction&& action) {
  try {
    action();
  } catch (const strata::EStrataEngineError& e) {
    return e.ErrorCode;
  }
  return strata::STRATA_NONE;
}

}  // namespace strata_test
