#include "app/DisplayText.h"

#include <cstdint>

#include "engine/lang/Language.h"
#include "platform/IcuCollation.h"

namespace morvasync {

std::u16string DisplayText(std::string_view text) {
  // Language 0 reads its texts through the US-English locale's code page.
  static const strata::TIcuCollation* const code_page =
      strata::TIcuCollation::ForLocaleId(strata::kUsEnglishLocaleId);
  std::u16string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    // Without the host's converter the bytes read as Latin-1.
    out.push_back(code_page != nullptr ? code_page->ToUnicode(byte) : char16_t{byte});
  }
  return out;
}

}  // namespace morvasync
