// Fixed-width field codecs for the table file formats.
//
// File headers, descriptors, records and pages store integers little-endian;
// index keys store order-preserving images big-endian. Every encode and decode
// of a fixed-width number in the engine goes through these helpers. Callers
// check bounds before calling: these functions trust the pointer they get.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The engine runs on little-endian hosts only, like the files it shares.
static_assert(std::endian::native == std::endian::little);

namespace strata {

template <typename T>
inline T DecodeLE(const uint8_t* p) {
  static_assert(std::is_trivially_copyable_v<T>);
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

template <typename T>
inline void EncodeLE(uint8_t* p, T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(p, &value, sizeof(T));
}

inline uint16_t DecodeU16LE(const uint8_t* p) {
  return DecodeLE<uint16_t>(p);
}
inline int16_t DecodeI16LE(const uint8_t* p) {
  return DecodeLE<int16_t>(p);
}
inline uint32_t DecodeU32LE(const uint8_t* p) {
  return DecodeLE<uint32_t>(p);
}
inline int32_t DecodeI32LE(const uint8_t* p) {
  return DecodeLE<int32_t>(p);
}
inline int64_t DecodeI64LE(const uint8_t* p) {
  return DecodeLE<int64_t>(p);
}
inline double DecodeF64LE(const uint8_t* p) {
  return DecodeLE<double>(p);
}

inline void EncodeU16LE(uint8_t* p, uint16_t v) {
  EncodeLE(p, v);
}
inline void EncodeI16LE(uint8_t* p, int16_t v) {
  EncodeLE(p, v);
}
inline void EncodeU32LE(uint8_t* p, uint32_t v) {
  EncodeLE(p, v);
}
inline void EncodeI32LE(uint8_t* p, int32_t v) {
  EncodeLE(p, v);
}
inline void EncodeI64LE(uint8_t* p, int64_t v) {
  EncodeLE(p, v);
}
inline void EncodeF64LE(uint8_t* p, double v) {
  EncodeLE(p, v);
}

// Big-endian helpers for order-preserving key images.
inline void EncodeU16BE(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void EncodeU32BE(uint8_t* p, uint32_t v) {
  for (int i = 3; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}
inline void EncodeU64BE(uint8_t* p, uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}
inline uint16_t DecodeU16BE(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t DecodeU32BE(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | p[i];
  return v;
}
inline uint64_t DecodeU64BE(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return v;
}

}  // namespace strata
