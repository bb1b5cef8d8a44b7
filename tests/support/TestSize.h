// Sizes of the long-running tests: small by default so the suite stays
// quick, larger when an environment variable asks for it.
#pragma once

#include <cstdlib>

namespace strata_test {

// The positive integer in the environment variable, else the default.
inline int SizeFromEnvironment(const char* variable, int default_size) {
  const char* text = std::getenv(variable);
  const int value = text != nullptr ? std::atoi(text) : 0;
  return value > 0 ? value : default_size;
}

}  // namespace strata_test
