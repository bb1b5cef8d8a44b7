// Scrambling of encrypted tables.
//
// Byte i of a buffer is XORed with ((s0 + i) mod 256) XOR ((s1 - i) mod 256).
// The operation is its own inverse and every call restarts the key stream at
// i = 0, so a buffer must be scrambled and unscrambled in the same pieces.
// The data seed covers records, field descriptors and the index and BLOB file
// contents; the header seed covers the password and description characters.
// All three files of a table must use the same data seed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace strata {

struct TScrambleSeed {
  uint8_t S0;
  uint8_t S1;
};

inline constexpr TScrambleSeed kDataScrambleSeed{0x5A, 0xC3};
inline constexpr TScrambleSeed kHeaderScrambleSeed{0x3D, 0x96};

inline void ScrambleBytes(uint8_t* buffer, size_t length, TScrambleSeed seed) {
  for (size_t i = 0; i < length; ++i) {
    const auto step = static_cast<uint8_t>(i);
    const auto a = static_cast<uint8_t>(seed.S0 + step);
    const auto b = static_cast<uint8_t>(seed.S1 - step);
    buffer[i] ^= static_cast<uint8_t>(a ^ b);
  }
}

}  // namespace strata
