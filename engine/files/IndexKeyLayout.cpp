/*
 * Compares two key images of one slot when plain byte order is not enough: under a table language,
 * where string segments are collated, and in the full-text slot, whose middle word is collated.
 * Byte-level steps use CompareKeyBytes; collated text goes to the language layer with both sides
 * given the same length.
 */
#include "engine/files/IndexKeyLayout.h"

#include <algorithm>
#include <cstring>

#include "engine/lang/Language.h"

namespace strata {

namespace {

int Sign(int v) {
  return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Key text segments are zero-padded; the language layer stops at the zero.
int CompareText(uint16_t language_id, uint16_t sort_id, const uint8_t* a, const uint8_t* b,
                size_t n) {
  return Sign(LanguageCompareStr(language_id, sort_id, a, n, b, n, false));
}

}  // namespace

int TIndexKeyLayout::CompareCollated(const uint8_t* a, const uint8_t* b) const {
  const size_t k = KeyLength;
  // Deleted-records keys always compare as ascending bytes, whatever the Descending flag says.
  if (Slot == kSysDeletedSlot) return CompareKeyBytes(a, b, k);

  if (Slot == kSysTextSlot) {
    // A key shorter than the text layout is compared as plain bytes.
    if (k < static_cast<size_t>(kSysTextKeyLength)) return CompareKeyBytes(a, b, k);
    int r = CompareKeyBytes(a, b, kSysTextWordOffset);
    if (r != 0) return r;
    r = Sign(CompareText(LanguageId, SortId, a + kSysTextWordOffset, b + kSysTextWordOffset,
                         kSysTextWordLength));
    if (r != 0) return r;
    const size_t tail = kSysTextWordOffset + kSysTextWordLength;
    return CompareKeyBytes(a + tail, b + tail, k - tail);
  }

  if (LanguageId == 0) {
    int r = CompareKeyBytes(a, b, k);
    return Descending ? -r : r;
  }

  size_t pos = 0;
  for (const TKeySegment& seg : Segments) {
    if (pos >= k) break;
    const bool d = Descending || seg.Descending;
    const size_t remaining = k - pos;
    int r = 0;
    if (seg.IsString) {
      // The presence byte decides first, so a null string sorts before any present one.
      r = CompareKeyBytes(a + pos, b + pos, 1);
      if (r == 0 && remaining > 1) {
        const size_t n = std::min<size_t>(seg.Width, remaining - 1);
        r = Sign(CompareText(LanguageId, SortId, a + pos + 1, b + pos + 1, n));
      }
    } else {
      r = CompareKeyBytes(a + pos, b + pos, std::min<size_t>(seg.Width + 1u, remaining));
    }
    if (r != 0) return d ? -r : r;
    pos += seg.Width + 1u;
  }
  // Bytes past the last segment, such as the row-id suffix of a non-unique index, compare as bytes
  // and follow only the index's own Descending flag.
  if (pos < k) {
    int r = CompareKeyBytes(a + pos, b + pos, k - pos);
    return Descending ? -r : r;
  }
  return 0;
}

}  // namespace strata
