// TIndexKeyLayout: what the B-tree of one index slot needs to know about its
// keys: their length, how they compare and how leaf pages compress them.
//
// Invariants: KeyLength > 0; the segments (one per index field, each a flag
// byte followed by Width value bytes) never extend past KeyLength; when the
// index is not Unique the last 4 key bytes are the row-id suffix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/files/IndexDescriptor.h"

namespace strata {

// Key layout of the full-text slot: 3 bytes, a 61-character word, 4 bytes.
inline constexpr size_t kSysTextWordOffset = 3;
inline constexpr size_t kSysTextWordLength = 61;

// Unsigned byte order of the first n bytes: -1, 0 or 1.
int CompareKeyBytes(const uint8_t* a, const uint8_t* b, size_t n);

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
    const int r = std::memcmp(a, b, KeyLength);
    const int sign = (r > 0) - (r < 0);
    return (Descending && Slot != kSysDeletedSlot) ? -sign : sign;
  }

  bool IsCompressed() const { return Compression != CompressNone; }

 private:
  // Compare for keys with a table language and for the full-text slot.
  int CompareCollated(const uint8_t* a, const uint8_t* b) const;
};

}  // namespace strata
