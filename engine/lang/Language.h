// Table languages: string and character order and case mapping.
//
// Every table carries a language, the pair (language id, sort id) stored in
// its header. All ordering and case folding of the table's character data goes
// through the functions below with that pair.
//
//   language id  16 bits: primary language in bits 0-9, sublanguage in bits
//                10-15. 0 is "ANSI Standard": plain unsigned byte order, with
//                US-English case mapping over Windows-1252.
//   sort id      16 bits: 0 is the language's default order (1 of German is
//                the phone-book order).
//   locale id    (sort id << 16) | language id.
//
// Text arguments are raw bytes in the table's single-byte ANSI code page
// (Windows-1252 for language 0 and the Western languages, 1250, 1251, 1253 ...
// for the others). A text ends at its first zero byte or at its length,
// whichever comes first; nothing past either is ever read.
//
// Contracts (for the B-tree, cursors and expressions, which call these on
// every key):
//   - Results are -1, 0 or 1.
//   - The functions keep no per-call shared state, allocate nothing on the
//     common path (texts shorter than a few hundred bytes) and may run on any
//     thread at the same time.
//   - Case-sensitive comparison is a total order, consistent with
//     LanguageCompareChar: for single characters a and b,
//     LanguageCompareStr(a, b) has the sign of LanguageCompareChar(a, b).
//     The character order map (LanguageCharMaps.h) is built from the latter
//     and bounds ranges searched with the former.
//   - Case-insensitive comparison treats two texts as equal when they differ
//     only in case (and, for languages other than 0, in accents).
//   - Case mapping never changes a text's length: a character whose other
//     case is not in the code page, or is more than one character, stays.
//   - A language that is not available compares like language 0, so that
//     even then every ordering stays a total order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace strata {

inline constexpr uint16_t kAnsiLanguageId = 0;
inline constexpr uint16_t kDefaultSortId = 0;
// Locale whose case mapping language 0 uses.
inline constexpr uint32_t kUsEnglishLocaleId = 0x0409;

constexpr uint32_t MakeLocaleId(uint16_t language_id, uint16_t sort_id) {
  return (static_cast<uint32_t>(sort_id) << 16) | language_id;
}

// True for language 0 whatever the sort id; otherwise whether the host's
// collation and code-page converters support the locale (language id, sort
// id). A table whose language is not available cannot be opened or created.
bool IsLanguageAvailable(uint16_t language_id, uint16_t sort_id);

// Order of s1 against s2, two zero-terminated texts. n = 0 compares the whole
// texts; otherwise only the first n bytes of each take part (a text shorter
// than n ends at its terminator). With language 0 a proper prefix orders
// first ('AB' < 'ABC') and case-insensitive comparison upper-cases both texts
// first with the US-English mapping.
int LanguageCompareStr(uint16_t language_id, uint16_t sort_id, const char* s1, const char* s2,
                       bool case_insensitive, size_t n = 0);

// The same order for texts given as bytes and lengths (key segments,
// record fields). A zero byte before the length ends the text.
int LanguageCompareStr(uint16_t language_id, uint16_t sort_id, const uint8_t* s1, size_t len1,
                       const uint8_t* s2, size_t len2, bool case_insensitive);

// Case-sensitive order of two text fields of n bytes each (index key
// segments): each ends at its first zero byte or after n bytes. The same
// order as the byte-and-length form with len1 = len2 = n; its signature fits
// the key layer's collation hooks, as LanguageUpperCase(id, sort, text, n)
// does.
int LanguageCompareFixed(uint16_t language_id, uint16_t sort_id, const uint8_t* s1,
                         const uint8_t* s2, size_t n);

// Order of two single characters, case-sensitive.
int LanguageCompareChar(uint16_t language_id, uint16_t sort_id, uint8_t c1, uint8_t c2);

// Map a text to upper or lower case in place: a zero-terminated text, or the
// first n bytes (stopping at a zero byte). Language 0 uses the US-English
// mapping; the sort id never changes the mapping.
void LanguageUpperCase(uint16_t language_id, uint16_t sort_id, char* text);
void LanguageUpperCase(uint16_t language_id, uint16_t sort_id, uint8_t* text, size_t n);
void LanguageUpperCase(uint16_t language_id, uint16_t sort_id, std::string& text);
void LanguageLowerCase(uint16_t language_id, uint16_t sort_id, char* text);
void LanguageLowerCase(uint16_t language_id, uint16_t sort_id, uint8_t* text, size_t n);
void LanguageLowerCase(uint16_t language_id, uint16_t sort_id, std::string& text);

// Single-byte case mapping (the same mapping as above, one character).
uint8_t LanguageUpperChar(uint16_t language_id, uint16_t sort_id, uint8_t c);
uint8_t LanguageLowerChar(uint16_t language_id, uint16_t sort_id, uint8_t c);

// Unsigned order of the first n bytes of b1 and b2, reversed when descending
// is set. An absent b1 orders after anything (1), an absent b2 before (-1),
// whatever the direction; two absent buffers are equal.
int CompareBytes(const void* b1, const void* b2, uint16_t n, bool descending);

}  // namespace strata
