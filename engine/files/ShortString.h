// Length-prefixed strings of the table file formats.
//
// A ShortString of capacity N occupies N + 1 bytes: a length byte, then up to
// N characters, the rest of the N bytes zero. Decoding never reads past the
// N + 1 bytes; a length byte above N marks a corrupt image.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace strata {

// Bytes a ShortString of the given capacity occupies.
constexpr int ShortStringBytes(int capacity) {
  return capacity + 1;
}

// Whether the stored length byte fits the capacity.
inline bool ShortStringValid(const uint8_t* p, int capacity) {
  return p[0] <= capacity;
}

// The characters, with an oversized length byte cut to the capacity.
inline std::string DecodeShortString(const uint8_t* p, int capacity) {
  const int length = std::min<int>(p[0], capacity);
  return std::string(reinterpret_cast<const char*>(p + 1), static_cast<size_t>(length));
}

// Writes text cut to the capacity and zero-fills the unused bytes.
inline void EncodeShortString(uint8_t* p, int capacity, std::string_view text) {
  const size_t length = std::min(text.size(), static_cast<size_t>(capacity));
  std::memset(p, 0, static_cast<size_t>(capacity) + 1);
  p[0] = static_cast<uint8_t>(length);
  if (length > 0) std::memcpy(p + 1, text.data(), length);
}

}  // namespace strata
