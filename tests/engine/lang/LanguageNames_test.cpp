/*
 * Checks the language name list: 99 entries in a fixed order, spot-checked names and ids,
 * LanguageNameIndex mapping ids back to positions (and -1 for an absent id such as 0x0411), unique
 * names and ids, and SortOrderNames offering the phone book order only at the German positions 48
 * to 52.
 */
#include "engine/lang/LanguageNames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace strata {
namespace {

TEST(LanguageNamesTest, ListHasItsFixedOrderAndIds) {
  const auto names = LanguageNames();
  ASSERT_EQ(names.size(), 99u);
  struct Row {
    size_t Position;
    const char* Name;
    uint16_t LanguageId;
  };
  // Rows are spot checks, not the whole list; each one is also checked in reverse through
  // LanguageNameIndex.
  const Row rows[] = {
      {0, "ANSI Standard", 0x0000},
      {1, "Afrikaans", 0x0436},
      {3, "Arabic (Saudi Arabia)", 0x0401},
      {18, "Arabic (Qatar)", 0x4001},
      {28, "English (USA)", 0x0409},
      {48, "German (Standard)", 0x0407},
      {50, "German (Austrian)", 0x0C07},
      {52, "German (Liechtenstein)", 0x1407},
      {65, "Portuguese (Standard)", 0x0816},  // sublanguages against list order
      {66, "Portuguese (Brazilian)", 0x0416},
      {69, "Serbian (Latin)", 0x081A},
      {73, "Spanish (Castilian)", 0x040A},
      {92, "Spanish (Puerto Rico)", 0x500A},
      {96, "Turkish", 0x041F},
      {97, "Ukranian", 0x0422},
      {98, "Vietnamese", 0x042A},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(names[row.Position].Name, row.Name) << row.Position;
    EXPECT_EQ(names[row.Position].LanguageId, row.LanguageId) << row.Position;
    EXPECT_EQ(LanguageNameIndex(row.LanguageId), static_cast<int>(row.Position));
  }
  EXPECT_EQ(LanguageNameIndex(0x0411), -1);

  // Sets drop duplicates, so their sizes match the list only if every name and every id occurs
  // once.
  std::set<std::string_view> distinct_names;
  std::set<uint16_t> distinct_ids;
  for (const TLanguageName& entry : names) {
    distinct_names.insert(entry.Name);
    distinct_ids.insert(entry.LanguageId);
  }
  EXPECT_EQ(distinct_names.size(), names.size());
  EXPECT_EQ(distinct_ids.size(), names.size());
}

TEST(LanguageNamesTest, OnlyGermanOffersThePhoneBookOrder) {
  const std::vector<std::string> german = {"Default Order", "German Phone Book Order"};
  const std::vector<std::string> other = {"Default Order"};
  // Running from -1 to 100 goes past both ends of the list, so out-of-range positions must also
  // get only the default order.
  for (int i = -1; i <= 100; ++i) {
    const bool is_german = i >= 48 && i <= 52;
    EXPECT_EQ(SortOrderNames(i), is_german ? german : other) << i;
    // Within range, positions 48 to 52 must be exactly the entries whose name starts with
    // "German".
    if (i >= 0 && i < 99) {
      EXPECT_EQ(is_german, LanguageNames()[static_cast<size_t>(i)].Name.starts_with("German"));
    }
  }
  EXPECT_EQ(SortOrderNames(LanguageNameIndex(0x0C07)).size(), 2u);  // German (Austrian)
  EXPECT_EQ(SortOrderNames(LanguageNameIndex(0x0409)).size(), 1u);  // English (USA)
}

}  // namespace
}  // namespace strata
