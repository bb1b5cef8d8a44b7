// The table languages offered to users and the sort orders of each.
//
// LanguageNames is a fixed list of 99 (name, language id) pairs in the order
// users see them; "ANSI Standard" (id 0) comes first. The ids are the
// platform's language identifiers (sublanguage << 10 | primary language).
// The five German entries offer a second sort order, the phone-book order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace strata {

struct TLanguageName {
  std::string_view Name;
  uint16_t LanguageId;
};

inline constexpr size_t kLanguageNameCount = 99;

// The list, in its fixed order.
std::span<const TLanguageName> LanguageNames();

// Position of a language id in LanguageNames, or -1 when it is not listed.
int LanguageNameIndex(uint16_t language_id);

// Names of the sort orders offered for the language at a position of
// LanguageNames: "Default Order", plus "German Phone Book Order" for the
// German entries. Any other position (also one outside the list) offers
// "Default Order" alone.
std::vector<std::string> SortOrderNames(int language_index);

}  // namespace strata
