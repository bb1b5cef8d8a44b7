/*
 * Maps the 256 byte values of a table's code page to Unicode and converts text between those bytes
 * and UTF-8. The constructor fills the byte-to-character table once; ToUtf8 looks each byte up and
 * encodes it, while FromUtf8 decodes with NextUtf8 and searches the table backwards from character
 * to byte.
 */
#include "tools/lib/CodePageText.h"

#include "engine/lang/Language.h"
#include "platform/IcuCollation.h"

namespace strata::tool {

namespace {

// Windows-1252 for bytes 0x80..0x9F; the rest of the page equals Latin-1.
// Unassigned positions keep their byte value as code point.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
constexpr int kHighStart = 0x80;
constexpr int kHighEnd = 0xA0;

// Writes one code point as one to four bytes; the table holds char16_t values, so ToUtf8 emits at
// most three per byte.
void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Reads one UTF-8 character at i; false for a malformed sequence.
bool NextUtf8(std::string_view s, size_t& i, char32_t& c) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t lead = byte(i);
  int extra = 0;
  if (lead < 0x80) {
    c = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    c = lead & 0x1F, extra = 1;
  } else if ((lead & 0xF0) == 0xE0) {
    c = lead & 0x0F, extra = 2;
  } else if ((lead & 0xF8) == 0xF0) {
    c = lead & 0x07, extra = 3;
  } else {
    return false;
  }
  // Rejects a sequence whose continuation bytes would run past the end before any of them is read.
  if (i + static_cast<size_t>(extra) >= s.size()) return false;
  for (int k = 1; k <= extra; ++k) {
    const uint8_t b = byte(i + k);
    if ((b & 0xC0) != 0x80) return false;
    // For C3 A9 the lead gives 3 with one extra byte, and this yields 3 << 6 | 0x29 = 0xE9.
    c = (c << 6) | (b & 0x3F);
  }
  i += extra + 1;
  return true;
}

}  // namespace

// Starts from Windows-1252: identity for every byte, then the 0x80..0x9F table. The ANSI language,
// or a locale with no collation, keeps that; otherwise the collation's mapping replaces all 256
// entries.
TCodePageText::TCodePageText(uint16_t language_id, uint16_t sort_id) {
  for (int b = 0; b < 256; ++b) unicode_[b] = static_cast<char16_t>(b);
  for (int b = kHighStart; b < kHighEnd; ++b) unicode_[b] = kWindows1252High[b - kHighStart];
  if (language_id == kAnsiLanguageId) return;
  const TIcuCollation* collation = TIcuCollation::ForLocaleId(MakeLocaleId(language_id, sort_id));
  if (collation == nullptr) return;
  for (int b = 0; b < 256; ++b) unicode_[b] = collation->ToUnicode(static_cast<uint8_t>(b));
}

std::string TCodePageText::ToUtf8(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) AppendUtf8(unicode_[static_cast<uint8_t>(ch)], out);
  return out;
}

bool TCodePageText::FromUtf8(std::string_view utf8, std::string& text) const {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t c = 0;
    if (!NextUtf8(utf8, i, c)) return false;
    int found = -1;
    // When two bytes map to the same character the lowest byte is chosen; a character above 0xFFFF
    // never equals a char16_t entry and fails.
    for (int b = 0; b < 256 && found < 0; ++b) {
      if (unicode_[b] == c) found = b;
    }
    if (found < 0) return false;
    out += static_cast<char>(found);
  }
  // Assigned only after every character converted, so a failure leaves text as it was.
  text = std::move(out);
  return true;
}

}  // namespace strata::tool
