#include "engine/files/IndexKeyLayout.h"

#include <algorithm>
#include <cstring>

namespace strata {

namespace {

int Sign(int v) {
  return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

int CompareTextFallback(uint16_t, uint16_t, const uint8_t* a, const uint8_t* b, size_t n) {
  return CompareKeyBytes(a, b, n);
}

}  // namespace

TKeyCollation& KeyCollation() {
  static TKeyCollation hooks;
  return hooks;
}

int CompareKeyBytes(const uint8_t* a, const uint8_t* b, size_t n) {
  return n == 0 ? 0 : Sign(std::memcmp(a, b, n));
}

void UpperCaseWindows1252(uint8_t* text, size_t n) {
  for (size_t i = 0; i < n && text[i] != 0; ++i) {
    uint8_t c = text[i];
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
      text[i] = static_cast<uint8_t>(c - 0x20);
    } else if (c == 0x9A || c == 0x9C || c == 0x9E) {  // s, oe, z with caron / ligature
      text[i] = static_cast<uint8_t>(c - 0x10);
    } else if (c == 0xFF) {  // y with diaeresis
      text[i] = 0x9F;
    }
  }
}

int TIndexKeyLayout::Compare(const uint8_t* a, const uint8_t* b) const {
  const size_t k = KeyLength;
  if (Slot == kSysDeletedSlot) return CompareKeyBytes(a, b, k);

  auto compare_text = KeyCollation().CompareText ? KeyCollation().CompareText : CompareTextFallback;
  if (Slot == kSysTextSlot) {
    if (k < static_cast<size_t>(kSysTextKeyLength)) return CompareKeyBytes(a, b, k);
    int r = CompareKeyBytes(a, b, kSysTextWordOffset);
    if (r != 0) return r;
    r = Sign(compare_text(LanguageId, SortId, a + kSysTextWordOffset, b + kSysTextWordOffset,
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
      r = CompareKeyBytes(a + pos, b + pos, 1);
      if (r == 0 && remaining > 1) {
        const size_t n = std::min<size_t>(seg.Width, remaining - 1);
        r = Sign(compare_text(LanguageId, SortId, a + pos + 1, b + pos + 1, n));
      }
    } else {
      r = CompareKeyBytes(a + pos, b + pos, std::min<size_t>(seg.Width + 1u, remaining));
    }
    if (r != 0) return d ? -r : r;
    pos += seg.Width + 1u;
  }
  if (pos < k) {
    int r = CompareKeyBytes(a + pos, b + pos, k - pos);
    return Descending ? -r : r;
  }
  return 0;
}

}  // namespace strata
