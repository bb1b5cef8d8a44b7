// Conversion between a table's single-byte code page and UTF-8.
//
// Table texts (names, descriptions, string values) are bytes in the code page
// of the table's language: Windows-1252 for language 0 and the Western
// languages, another ANSI code page for the others. Every byte maps to one
// character; UTF-8 text maps back only when each of its characters exists in
// that code page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace strata::tool {

class TCodePageText {
 public:
  // The code page of the table language (language 0: Windows-1252). A
  // language the host does not know falls back to Windows-1252.
  TCodePageText(uint16_t language_id, uint16_t sort_id);

  std::string ToUtf8(std::string_view text) const;
  // False when the text is not valid UTF-8 or holds a character the code page
  // lacks; text then stays unchanged.
  bool FromUtf8(std::string_view utf8, std::string& text) const;

 private:
  char16_t unicode_[256];
};

}  // namespace strata::tool
