// The change counter at the start of every table file header (data, index
// and BLOB file): advanced by 1 at every header write, and by TouchHeader.
// Readers only compare it for equality with the value they hold, so it wraps
// from 2^31 - 1 to -2^31 like the 32-bit counter it is.
#pragma once

#include <cstdint>
#include <limits>

namespace strata {

// Bytes of the counter; it leads every header (offset 0), so a change check
// reads these first and the whole header only when they moved.
inline constexpr int64_t kChangeCountSize = 4;

inline int32_t NextChangeCount(int32_t count) {
  return count == std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::min()
                                                      : count + 1;
}

}  // namespace strata
