#include "engine/lang/Language.h"

#include <array>
#include <cstring>

#include "platform/IcuCollation.h"

namespace strata {

namespace {

// US-English case mapping over Windows-1252, byte for byte: a-z, the
// accented letters 0xE0-0xFE (but not the division sign 0xF7), and the four
// letters whose capitals sit in 0x80-0x9F: s and z with caron, the oe
// ligature and y with diaeresis. Micro sign and sharp s have no capital in
// the code page and stay.
struct TAnsiCaseTables {
  std::array<uint8_t, 256> Upper{};
  std::array<uint8_t, 256> Lower{};

  constexpr TAnsiCaseTables() {
    for (int c = 0; c < 256; ++c) {
      Upper[static_cast<size_t>(c)] = static_cast<uint8_t>(c);
      Lower[static_cast<size_t>(c)] = static_cast<uint8_t>(c);
    }
    constexpr uint8_t kCaseDistance = 0x20;
    auto pair = [this](int lower, int upper) {
      Upper[static_cast<size_t>(lower)] = static_cast<uint8_t>(upper);
      Lower[static_cast<size_t>(upper)] = static_cast<uint8_t>(lower);
    };
    for (int c = 'a'; c <= 'z'; ++c) pair(c, c - kCaseDistance);
    constexpr int kFirstAccentedSmall = 0xE0;  // a with grave
    constexpr int kLastAccentedSmall = 0xFE;   // thorn
    constexpr int kDivisionSign = 0xF7;
    for (int c = kFirstAccentedSmall; c <= kLastAccentedSmall; ++c) {
      if (c != kDivisionSign) pair(c, c - kCaseDistance);
    }
    pair(0x9A, 0x8A);  // s with caron
    pair(0x9C, 0x8C);  // oe ligature
    pair(0x9E, 0x8E);  // z with caron
    pair(0xFF, 0x9F);  // y with diaeresis
  }
};

constexpr TAnsiCaseTables kAnsiCase;

const TIcuCollation* CollationOf(uint16_t language_id, uint16_t sort_id) {
  return TIcuCollation::ForLocaleId(MakeLocaleId(language_id, sort_id));
}

// The case mapping of a language: language 0 maps with US English whatever
// its sort id, every other language with its own locale; the sort id never
// changes case pairs, so it is dropped to share one collation per language.
const TIcuCollation* CaseCollationOf(uint16_t language_id) {
  return language_id == kAnsiLanguageId ? nullptr : CollationOf(language_id, kDefaultSortId);
}

size_t TextLength(const uint8_t* text, size_t limit) {
  const void* zero = std::memchr(text, 0, limit);
  return zero == nullptr ? limit : static_cast<size_t>(static_cast<const uint8_t*>(zero) - text);
}

size_t TextLength(const char* text, size_t n) {
  return n == 0 ? std::strlen(text) : ::strnlen(text, n);
}

// Byte order of two texts after mapping every byte through map (identity
// when null); a proper prefix orders first.
int CompareMappedBytes(const uint8_t* s1, size_t len1, const uint8_t* s2, size_t len2,
                       const std::array<uint8_t, 256>* map) {
  const size_t common = len1 < len2 ? len1 : len2;
  for (size_t i = 0; i < common; ++i) {
    const uint8_t a = map != nullptr ? (*map)[s1[i]] : s1[i];
    const uint8_t b = map != nullptr ? (*map)[s2[i]] : s2[i];
    if (a != b) return a > b ? 1 : -1;
  }
  if (len1 == len2) return 0;
  return len1 < len2 ? -1 : 1;
}

void MapCase(uint16_t language_id, uint8_t* text, size_t n, bool upper) {
  const TIcuCollation* collation = CaseCollationOf(language_id);
  if (collation == nullptr) {
    const auto& table = upper ? kAnsiCase.Upper : kAnsiCase.Lower;
    for (size_t i = 0; i < n && text[i] != 0; ++i) text[i] = table[text[i]];
    return;
  }
  for (size_t i = 0; i < n && text[i] != 0; ++i) {
    text[i] = upper ? collation->UpperChar(text[i]) : collation->LowerChar(text[i]);
  }
}

}  // namespace

bool IsLanguageAvailable(uint16_t language_id, uint16_t sort_id) {
  return language_id == kAnsiLanguageId || CollationOf(language_id, sort_id) != nullptr;
}

int LanguageCompareStr(uint16_t language_id, uint16_t sort_id, const uint8_t* s1, size_t len1,
                       const uint8_t* s2, size_t len2, bool case_insensitive) {
  len1 = TextLength(s1, len1);
  len2 = TextLength(s2, len2);
  if (language_id != kAnsiLanguageId) {
    if (const TIcuCollation* collation = CollationOf(language_id, sort_id)) {
      return collation->Compare(s1, len1, s2, len2, case_insensitive);
    }
    // A language the host cannot collate still gets a total order: the
    // language-0 one. (A failing comparison must never answer "less" both
    // ways, or a B-tree built with it would be corrupt.)
  }
  return CompareMappedBytes(s1, len1, s2, len2, case_insensitive ? &kAnsiCase.Upper : nullptr);
}

int LanguageCompareStr(uint16_t language_id, uint16_t sort_id, const char* s1, const char* s2,
                       bool case_insensitive, size_t n) {
  const size_t len1 = TextLength(s1, n);
  const size_t len2 = TextLength(s2, n);
  return LanguageCompareStr(language_id, sort_id, reinterpret_cast<const uint8_t*>(s1), len1,
                            reinterpret_cast<const uint8_t*>(s2), len2, case_insensitive);
}

int LanguageCompareFixed(uint16_t language_id, uint16_t sort_id, const uint8_t* s1,
                         const uint8_t* s2, size_t n) {
  return LanguageCompareStr(language_id, sort_id, s1, n, s2, n, false);
}

int LanguageCompareChar(uint16_t language_id, uint16_t sort_id, uint8_t c1, uint8_t c2) {
  if (language_id != kAnsiLanguageId) {
    if (const TIcuCollation* collation = CollationOf(language_id, sort_id)) {
      return collation->CompareChar(c1, c2);
    }
  }
  return c1 == c2 ? 0 : (c1 > c2 ? 1 : -1);
}

void LanguageUpperCase(uint16_t language_id, uint16_t, uint8_t* text, size_t n) {
  MapCase(language_id, text, n, true);
}

void LanguageLowerCase(uint16_t language_id, uint16_t, uint8_t* text, size_t n) {
  MapCase(language_id, text, n, false);
}

void LanguageUpperCase(uint16_t language_id, uint16_t sort_id, char* text) {
  LanguageUpperCase(language_id, sort_id, reinterpret_cast<uint8_t*>(text), std::strlen(text));
}

void LanguageLowerCase(uint16_t language_id, uint16_t sort_id, char* text) {
  LanguageLowerCase(language_id, sort_id, reinterpret_cast<uint8_t*>(text), std::strlen(text));
}

void LanguageUpperCase(uint16_t language_id, uint16_t sort_id, std::string& text) {
  LanguageUpperCase(language_id, sort_id, reinterpret_cast<uint8_t*>(text.data()), text.size());
}

void LanguageLowerCase(uint16_t language_id, uint16_t sort_id, std::string& text) {
  LanguageLowerCase(language_id, sort_id, reinterpret_cast<uint8_t*>(text.data()), text.size());
}

uint8_t LanguageUpperChar(uint16_t language_id, uint16_t, uint8_t c) {
  const TIcuCollation* collation = CaseCollationOf(language_id);
  return collation == nullptr ? kAnsiCase.Upper[c] : collation->UpperChar(c);
}

uint8_t LanguageLowerChar(uint16_t language_id, uint16_t, uint8_t c) {
  const TIcuCollation* collation = CaseCollationOf(language_id);
  return collation == nullptr ? kAnsiCase.Lower[c] : collation->LowerChar(c);
}

int CompareBytes(const void* b1, const void* b2, uint16_t n, bool descending) {
  if (b1 == nullptr) return b2 == nullptr ? 0 : 1;
  if (b2 == nullptr) return -1;
  const auto* p1 = static_cast<const uint8_t*>(b1);
  const auto* p2 = static_cast<const uint8_t*>(b2);
  for (uint16_t i = 0; i < n; ++i) {
    if (p1[i] != p2[i]) {
      const int result = p1[i] > p2[i] ? 1 : -1;
      return descending ? -result : result;
    }
  }
  return 0;
}

}  // namespace strata
