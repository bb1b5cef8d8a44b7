// TIndexKeyLayout: what the B-tree of one index slot needs to know about its
// keys: their length, how they compare and how leaf pages compress them.
//
// Invariants: KeyLength > 0; the segments (one per index field, each a flag
// byte followed by Width value bytes) never extend past KeyLength; when the
// index is not Unique the last 4 key bytes are the row-id suffix.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/files/IndexDescriptor.h"

namespace strata {

// Key layout of the full-text slot: 3 bytes, a 61-character word, 4 bytes.
inline constexpr size_t kSysTextWordOffset = 3;
inline constexpr size_t kSysTextWordLength = 61;

namespace key_bytes {

// Keys up to this length are compared inline, eight bytes at a time; longer
// ones (text keys) go to memcmp.
inline constexpr size_t kInlineLength = 32;

// Reads 8 (4) bytes so that unsigned integer order is the order of the bytes.
inline uint64_t LoadOrdered64(const uint8_t* p) {
  uint64_t v = 0;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

inline uint32_t LoadOrdered32(const uint8_t* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return v;
}

template <typename T>
inline int Order(T a, T b) {
  return (a > b) - (a < b);
}

}  // namespace key_bytes

// Unsigned byte order of the first n bytes: -1, 0 or 1. Every page search
// compares keys of a few bytes, where a call of memcmp costs more than the
// comparison itself: words are compared as big-endian integers, the last one
// overlapping bytes already found equal.
inline int CompareKeyBytes(const uint8_t* a, const uint8_t* b, size_t n) {
  using namespace key_bytes;
  if (n > kInlineLength) {
    const int r = std::memcmp(a, b, n);
    return (r > 0) - (r < 0);
  }
  if (n >= sizeof(uint64_t)) {
    for (; n >= sizeof(uint64_t); n -= sizeof(uint64_t)) {
      const uint64_t x = LoadOrdered64(a);
      const uint64_t y = LoadOrdered64(b);
      if (x != y) return Order(x, y);
      a += sizeof(uint64_t);
      b += sizeof(uint64_t);
    }
    if (n == 0) return 0;
    // The last word overlaps bytes already found equal.
    const size_t back = sizeof(uint64_t) - n;
    return Order(LoadOrdered64(a - back), LoadOrdered64(b - back));
  }
  if (n >= sizeof(uint32_t)) {
    const uint32_t x = LoadOrdered32(a);
    const uint32_t y = LoadOrdered32(b);
    if (x != y) return Order(x, y);
    // The second word overlaps the first.
    const size_t last = n - sizeof(uint32_t);
    return Order(LoadOrdered32(a + last), LoadOrdered32(b + last));
  }
  for (; n > 0; --n, ++a, ++b) {
    if (*a != *b) return Order(*a, *b);
  }
  return 0;
}

// One index field inside a key image.
struct TKeySegment {
  uint16_t Width = 0;  // value bytes after the flag byte
  bool IsString = false;
  bool Descending = false;  // the field's own descending flag
};

struct TIndexKeyLayout {
  int Slot = kPrimaryIndexSlot;
  uint16_t KeyLength = 0;
  bool Descending = false;
  bool Unique = true;
  bool NoCount = false;
  uint8_t Compression = CompressNone;
  uint16_t LanguageId = 0;
  uint16_t SortId = 0;
  std::vector<TKeySegment> Segments;

  // Order of key a against key b: -1, 0 or 1. Keys without a language
  // compare as bytes, inline: this is the comparison of every page search.
  int Compare(const uint8_t* a, const uint8_t* b) const {
    if (LanguageId != 0 || Slot == kSysTextSlot) return CompareCollated(a, b);
    const int sign = CompareKeyBytes(a, b, KeyLength);
    return (Descending && Slot != kSysDeletedSlot) ? -sign : sign;
  }

  bool IsCompressed() const { return Compression != CompressNone; }
  // Keys compare as their bytes, in ascending order (Compare is then
  // CompareKeyBytes over KeyLength).
  bool AscendingBytes() const {
    return LanguageId == 0 && Slot != kSysTextSlot && (!Descending || Slot == kSysDeletedSlot);
  }

 private:
  // Compare for keys with a table language and for the full-text slot.
  int CompareCollated(const uint8_t* a, const uint8_t* b) const;
};

}  // namespace strata
