// Locale collation and case mapping for single-byte ANSI texts, from ICU.
//
// A table language other than 0 names a Windows locale id
// ((sort id << 16) | language id). This module turns it into:
//   - an ICU locale (uloc_getLocaleForLCID; a sort id other than 0 must name
//     a distinct collation, e.g. 0x00010407 "de_DE@collation=phonebook" or
//     0x0000040A "es_ES@collation=traditional"; sort id 1 of every German
//     sublanguage is the phone-book order of Germany);
//   - the locale's Windows ANSI code page (1252, 1250, 1251, 1253, 1254,
//     1255, 1256, 1257, 1258, 874), decoded once through an ICU converter
//     into a 256-entry byte -> UTF-16 table; bytes the code page leaves
//     undefined decode to U+0080..U+00FF of the same value, as Windows does;
//   - two collators with primary strength (non-spacing marks ignored, as
//     NORM_IGNORENONSPACE does) and non-ignorable punctuation (the string
//     sort, SORT_STRINGSORT): one with the case level on for case-sensitive
//     comparison, one without for case-insensitive comparison;
//   - upper- and lower-case tables per byte from ICU's locale case mapping
//     (so Turkish 'i' upper-cases to dotted capital I), keeping a byte when
//     its other case is not in the code page or is more than one character
//     (German sharp s stays, as in Windows).
// Collations are created on first request and kept until the process ends;
// comparison is then a table lookup per byte into a stack buffer and one
// ucol_strcoll call, thread-safe and without allocation for texts up to
// kStackChars bytes.
//
// Known differences from the Windows order (CompareStringA with
// SORT_STRINGSORT | NORM_IGNORENONSPACE), as far as they are known here:
//   - Punctuation and symbols: both put them before digits and letters, but
//     the order among them follows CLDR here and the Windows sort tables
//     there (e.g. the relative order of '_', '-', '\'' and currency signs).
//   - White space and controls: CLDR gives tab, line feed and the other
//     white space symbol weights and makes the remaining C0/C1 controls
//     ignorable; the Windows tables ignore a different set.
//   - Fractions and superscripts: CLDR expands ½ to "1", fraction slash, "2"
//     (so it does not equal the text "1/2") and treats ² as a variant of
//     "2"; the Windows tables weigh them differently.
//   - Accents and case: here accents are dropped entirely and case is a
//     level of its own below the letters; the Windows tables keep case and
//     diacritic weights together, so texts equal here but for accents and
//     case may tie-break differently there.
//   - Ligatures and sharp s: æ, œ and ß equal "ae", "oe" and "ss" here (as
//     in the Windows tables of most locales); Danish, Norwegian, Icelandic
//     and Faeroese keep æ as a letter of its own in both.
//   - Script order: CLDR puts a locale's own script first (Cyrillic before
//     Latin in Russian); here every locale keeps the common script order
//     (Latin, Greek, Cyrillic, ...) as the Windows tables do.
//   - Hyphen and apostrophe: the string sort counts them as symbols in both;
//     the Windows word sort (not used by tables) would nearly ignore them.
//   - Which locale ids count as installed: here those with a known
//     single-byte ANSI code page whose ICU locale and converter exist.
// Keep this module the only place that knows ICU, so that a collation
// closer to the Windows tables can replace it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct UCollator;

namespace strata {

// The Windows ANSI code page of a language id, 0 when the language has no
// single-byte code page known here.
uint16_t AnsiCodePageOfLanguage(uint16_t language_id);

// Collation and case mapping of one locale id. Invariants: both collators
// are open; ToUnicode maps every byte to one UTF-16 unit; Upper/Lower tables
// map 0 to 0 and keep every byte whose mapping is not a single code-page
// character.
class TIcuCollation {
 public:
  // Texts up to this many bytes compare without allocating.
  static constexpr size_t kStackChars = 512;

  // The collation of a locale id, created on first request and kept until
  // process end; nullptr when the locale is not supported. Thread-safe.
  static const TIcuCollation* ForLocaleId(uint32_t locale_id);

  ~TIcuCollation();
  TIcuCollation(const TIcuCollation&) = delete;
  TIcuCollation& operator=(const TIcuCollation&) = delete;

  // Order of two texts (-1, 0, 1); each ends at its length or first zero byte.
  int Compare(const uint8_t* s1, size_t len1, const uint8_t* s2, size_t len2,
              bool ignore_case) const;
  // Case-sensitive order of two single characters; the same order as Compare
  // on one-character texts.
  int CompareChar(uint8_t c1, uint8_t c2) const;

  uint8_t UpperChar(uint8_t c) const { return upper_[c]; }
  uint8_t LowerChar(uint8_t c) const { return lower_[c]; }
  char16_t ToUnicode(uint8_t c) const { return unicode_[c]; }

  uint32_t LocaleId() const { return locale_id_; }
  const std::string& IcuLocale() const { return icu_locale_; }
  uint16_t CodePage() const { return code_page_; }

 private:
  TIcuCollation() = default;
  static TIcuCollation* Create(uint32_t locale_id);

  uint32_t locale_id_ = 0;
  std::string icu_locale_;
  uint16_t code_page_ = 0;
  UCollator* case_sensitive_ = nullptr;
  UCollator* case_insensitive_ = nullptr;
  std::array<char16_t, 256> unicode_{};
  std::array<uint8_t, 256> upper_{};
  std::array<uint8_t, 256> lower_{};
};

}  // namespace strata
