#include "engine/lang/Language.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "engine/lang/LanguageNames.h"

namespace strata {
namespace {

constexpr uint16_t kEnglish = 0x0409;
constexpr uint16_t kGerman = 0x0407;
constexpr uint16_t kGermanPhoneBook = 1;
constexpr uint16_t kFrench = 0x040C;
constexpr uint16_t kCzech = 0x0405;
constexpr uint16_t kRussian = 0x0419;
constexpr uint16_t kTurkish = 0x041F;
constexpr uint16_t kGreek = 0x0408;
constexpr uint16_t kNotALanguage = 0x03FF;

struct CompareCase {
  uint16_t LanguageId;
  uint16_t SortId;
  std::string A;
  std::string B;
  bool IgnoreCase;
  size_t N;
  int Expected;
};

void ExpectCompare(const CompareCase& c) {
  SCOPED_TRACE(std::to_string(c.LanguageId) + "/" + std::to_string(c.SortId) + " '" + c.A +
               "' vs '" + c.B + "' ci=" + std::to_string(c.IgnoreCase) +
               " n=" + std::to_string(c.N));
  EXPECT_EQ(LanguageCompareStr(c.LanguageId, c.SortId, c.A.c_str(), c.B.c_str(), c.IgnoreCase, c.N),
            c.Expected);
  EXPECT_EQ(LanguageCompareStr(c.LanguageId, c.SortId, c.B.c_str(), c.A.c_str(), c.IgnoreCase, c.N),
            -c.Expected);
}

TEST(LanguageTest, AnsiStandardIsUnsignedByteOrder) {
  const CompareCase cases[] = {
      {0, 0, "a", "B", false, 0, 1},      // 0x61 above 0x42
      {0, 0, "AB", "ABC", false, 0, -1},  // the shorter text's end takes part
      {0, 0, "ABC", "ABC", false, 0, 0},
      {0, 0, "", "A", false, 0, -1},
      {0, 0, "\xE9", "z", false, 0, 1},  // bytes are unsigned
      {0, 0, "\x80", "\x7F", false, 0, 1},
      {0, 0, "ABCx", "ABCy", false, 3, 0},  // only n characters decide
      {0, 0, "ABCx", "ABCy", false, 4, -1},
      {0, 0, "AB", "ABC", false, 3, -1},  // shorter than n: its end takes part
      {0, 0, "AB", "ABC", false, 2, 0},
      {0, 0, "AB", "ABC", false, 100, -1},
      {0, 7, "a", "B", false, 0, 1},  // the sort id changes nothing
      {0, 0, "abc", "ABC", true, 0, 0},
      {0, 0, "abc", "ABD", true, 0, -1},
      {0, 0, "a", "B", true, 0, -1},
      {0, 0, "abcx", "ABCY", true, 3, 0},
      {0, 0, "\xE9t\xE9", "\xC9T\xC9", true, 0, 0},  // e acute
      {0, 0, "\xE9t\xE9", "\xC9T\xC9", false, 0, 1},
      {0, 0, "\x9A\x9C\x9E\xFF", "\x8A\x8C\x8E\x9F", true, 0, 0},  // s/z caron, oe, y diaeresis
      {0, 0, "\xF7", "\xD7", true, 0, 1},  // division and multiplication signs are not a pair
      {0, 0, "\xDF", "SS", true, 0, 1},    // sharp s stays
      {0, 3, "\xFC", "\xDC", true, 0, 0},  // the sort id changes nothing here either
  };
  for (const CompareCase& c : cases) ExpectCompare(c);
}

TEST(LanguageTest, TextsEndAtTheirTerminatorOrLength) {
  // Bytes after a terminator never take part, whatever n says.
  const char a[] = "AB\0x";
  const char b[] = "AB\0y";
  EXPECT_EQ(LanguageCompareStr(0, 0, a, b, false, 4), 0);
  EXPECT_EQ(LanguageCompareStr(kFrench, 0, a, b, false, 4), 0);

  // The byte form takes explicit lengths; a zero byte ends a text early.
  const uint8_t x[] = {'a', 'b', 'c'};
  const uint8_t y[] = {'a', 'b', 0, 'z'};
  EXPECT_EQ(LanguageCompareStr(0, 0, x, 2, y, 4, false), 0);
  EXPECT_EQ(LanguageCompareStr(0, 0, x, 3, y, 4, false), 1);
  EXPECT_EQ(LanguageCompareStr(kEnglish, 0, x, 3, y, 2, false), 1);
  EXPECT_EQ(LanguageCompareStr(kEnglish, 0, x, 2, y, 4, true), 0);

  // Fixed-width fields, as key segments hold them: zero padding or bytes
  // after the terminator never count.
  using TCompareHook = int (*)(uint16_t, uint16_t, const uint8_t*, const uint8_t*, size_t);
  using TUpperHook = void (*)(uint16_t, uint16_t, uint8_t*, size_t);
  const TCompareHook compare = &LanguageCompareFixed;
  const TUpperHook upper = &LanguageUpperCase;
  const uint8_t k1[] = {'a', 'b', 0, 0, 0};
  const uint8_t k2[] = {'a', 'b', 0, 'q', 'r'};
  const uint8_t k3[] = {'a', 'b', 'c', 0, 0};
  for (uint16_t language : {uint16_t{0}, kEnglish, kRussian}) {
    EXPECT_EQ(compare(language, 0, k1, k2, sizeof k1), 0) << language;
    EXPECT_EQ(compare(language, 0, k1, k3, sizeof k1), -1) << language;
    EXPECT_EQ(compare(language, 0, k3, k1, sizeof k1), 1) << language;
    EXPECT_EQ(compare(language, 0, k1, k3, 2), 0) << language;
  }
  uint8_t key[] = {'a', 0xE9, 0, 'x'};
  upper(0, 0, key, sizeof key);
  EXPECT_EQ(key[1], 0xC9);
  EXPECT_EQ(key[3], 'x');
}

TEST(LanguageTest, GermanPhoneBookOrdersUmlautsAsTheirExpansions) {
  const CompareCase cases[] = {
      {kGerman, kGermanPhoneBook, "M\xFCller", "Mueller", false, 0, 0},
      {kGerman, kGermanPhoneBook, "M\xFCller", "Muff", false, 0, -1},  // "Mue" before "Muf"
      {kGerman, kGermanPhoneBook, "\xC4rger", "Aerger", true, 0, 0},
      {kGerman, kGermanPhoneBook, "G\xF6tz", "Goetz", false, 0, 0},
      {kGerman, 0, "M\xFCller", "Muff", false, 0, 1},  // default order: u with marks ignored
      {kGerman, 0, "M\xFCller", "Muller", false, 0, 0},
      {kGerman, 0, "M\xFCller", "Mueller", false, 0, 1},
      {0x0C07, kGermanPhoneBook, "M\xFCller", "Mueller", false, 0, 0},  // Austrian
  };
  for (const CompareCase& c : cases) ExpectCompare(c);
}

TEST(LanguageTest, CaseInsensitiveComparisonPairsAccentedLetters) {
  const CompareCase cases[] = {
      {kFrench, 0, "\xE9t\xE9", "\xC9T\xC9", true, 0, 0},
      {kFrench, 0, "\xE9t\xE9", "\xC9T\xC9", false, 0, -1},     // lower case first
      {kFrench, 0, "c\xF4te", "cote", false, 0, 0},             // accents ignored
      {kFrench, 0, "\xC6", "\xE6", true, 0, 0},                 // ae ligature
      {kCzech, 0, "\xC8\x8A\xC1", "\xE8\x9A\xE1", true, 0, 0},  // C/S caron, A acute
      {kCzech, 0, "\xE8\x9A\xE1", "\xC8\x8A\xC1", false, 0, -1},
      {kRussian, 0, "\xC6\xC0\xCB\xDE\xC7\xC8", "\xE6\xE0\xEB\xFE\xE7\xE8", true, 0, 0},
      {kRussian, 0, "\xA8\xCB\xCA\xC0", "\xB8\xEB\xEA\xE0", true, 0, 0},  // io
      {kGreek, 0, "\xC1\xC8\xC7\xCD\xC1", "\xE1\xE8\xE7\xED\xE1", true, 0, 0},
      {kTurkish, 0, "\xDD", "i", true, 0, 0},  // dotted capital I pairs with i
      {kEnglish, 0, "\xFF", "\x9F", true, 0, 0},
      {kEnglish, 0, "abc", "ABD", true, 0, -1},
      {kEnglish, 0, "ABCx", "abcy", true, 3, 0},
  };
  for (const CompareCase& c : cases) ExpectCompare(c);
}

TEST(LanguageTest, LanguageOrderDiffersFromByteOrderWhereItShould) {
  const CompareCase cases[] = {
      {kEnglish, 0, "a", "B", false, 0, -1},      // letters before case
      {kEnglish, 0, "\xE9", "f", false, 0, -1},   // e acute among the e's
      {kCzech, 0, "chata", "hrad", false, 0, 1},  // ch sorts after h in Czech
      {kEnglish, 0, "chata", "hrad", false, 0, -1},
      {kRussian, 0, "\xE0", "\xFF", false, 0, -1},  // Cyrillic a before ya
      {kRussian, 0, "z", "\xE0", false, 0, -1},     // Latin before Cyrillic
      {0x040A, 0, "llama", "luz", false, 0, 1},     // traditional Spanish: ll after l
      {0x0C0A, 0, "llama", "luz", false, 0, -1},    // modern Spanish
  };
  for (const CompareCase& c : cases) ExpectCompare(c);
}

TEST(LanguageTest, ThreadsCompareAndMapCaseTogether) {
  // Languages no other test touches, so the threads also race to set up
  // their collations.
  const uint16_t languages[] = {0x0415, 0x040E, 0x0425, 0x0422, 0x0410, 0};
  const std::string texts[] = {"\263\363d\277", "Lodz", "\xE1rv\xEDzt\xFBr\xF5",
                               "ARVIZTURO",     "zzz",  ""};
  auto run = [&](std::vector<int>& results) {
    for (uint16_t language : languages) {
      for (const std::string& a : texts) {
        for (const std::string& b : texts) {
          results.push_back(LanguageCompareStr(language, 0, a.c_str(), b.c_str(), true));
          results.push_back(LanguageCompareStr(language, 0, a.c_str(), b.c_str(), false));
        }
        std::string upper = a;
        LanguageUpperCase(language, 0, upper);
        results.push_back(LanguageCompareStr(language, 0, upper.c_str(), a.c_str(), true));
      }
    }
  };
  std::vector<std::vector<int>> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back(run, std::ref(r));
  for (auto& t : threads) t.join();
  std::vector<int> expected;
  run(expected);
  for (const auto& r : results) EXPECT_EQ(r, expected);
}

TEST(LanguageTest, UnavailableLanguageStillOrdersTotally) {
  // A failing host comparison must not answer "less" both ways: an index
  // built on such an order would be corrupt. The byte order stands in.
  const CompareCase cases[] = {
      {kNotALanguage, 0, "a", "b", false, 0, -1},    {kNotALanguage, 0, "b", "b", false, 0, 0},
      {kNotALanguage, 0, "AB", "ABC", false, 0, -1}, {kNotALanguage, 0, "abc", "ABC", true, 0, 0},
      {kEnglish, 5, "a", "b", false, 0, -1},  // sort id English does not have
  };
  for (const CompareCase& c : cases) ExpectCompare(c);
  EXPECT_EQ(LanguageCompareChar(kNotALanguage, 0, 'a', 'b'), -1);
  EXPECT_EQ(LanguageCompareChar(kNotALanguage, 0, 'b', 'a'), 1);
}

TEST(LanguageTest, AvailabilityComesFromTheHostLocales) {
  EXPECT_TRUE(IsLanguageAvailable(0, 0));
  EXPECT_TRUE(IsLanguageAvailable(0, 1));
  EXPECT_TRUE(IsLanguageAvailable(0, 0xFFFF));
  EXPECT_TRUE(IsLanguageAvailable(kGerman, kGermanPhoneBook));
  EXPECT_FALSE(IsLanguageAvailable(kNotALanguage, 0));
  EXPECT_FALSE(IsLanguageAvailable(kEnglish, 5));
  EXPECT_FALSE(IsLanguageAvailable(0x0411, 0));  // no single-byte code page
  // Every language offered to users is available, with every sort order
  // offered for it.
  const auto names = LanguageNames();
  for (size_t i = 0; i < names.size(); ++i) {
    const uint16_t sort_orders = static_cast<uint16_t>(SortOrderNames(static_cast<int>(i)).size());
    for (uint16_t sort_id = 0; sort_id < sort_orders; ++sort_id) {
      EXPECT_TRUE(IsLanguageAvailable(names[i].LanguageId, sort_id))
          << names[i].Name << " sort " << sort_id;
    }
  }
}

// The US-English Windows-1252 case pairs, written out.
std::array<uint8_t, 256> ExpectedAnsiUpper() {
  std::array<uint8_t, 256> upper{};
  for (int c = 0; c < 256; ++c) upper[c] = static_cast<uint8_t>(c);
  for (int c = 'a'; c <= 'z'; ++c) upper[c] = static_cast<uint8_t>(c - 'a' + 'A');
  for (int c = 0xE0; c <= 0xFE; ++c) upper[c] = static_cast<uint8_t>(c == 0xF7 ? c : c - 0x20);
  upper[0x9A] = 0x8A;
  upper[0x9C] = 0x8C;
  upper[0x9E] = 0x8E;
  upper[0xFF] = 0x9F;
  return upper;
}

TEST(LanguageTest, AnsiCaseMappingOfAllBytes) {
  const auto expected_upper = ExpectedAnsiUpper();
  std::array<uint8_t, 256> expected_lower{};
  for (int c = 0; c < 256; ++c) expected_lower[c] = static_cast<uint8_t>(c);
  for (int c = 0; c < 256; ++c) {
    if (expected_upper[c] != c) expected_lower[expected_upper[c]] = static_cast<uint8_t>(c);
  }

  // Map all 255 non-zero bytes in one text so the in-place mapping is
  // checked too.
  std::string text;
  for (int c = 1; c < 256; ++c) text.push_back(static_cast<char>(c));
  std::string upper = text;
  std::string lower = text;
  LanguageUpperCase(0, 0, upper.data());
  LanguageLowerCase(0, 0, lower);
  ASSERT_EQ(upper.size(), text.size());
  ASSERT_EQ(lower.size(), text.size());
  for (int c = 1; c < 256; ++c) {
    EXPECT_EQ(static_cast<uint8_t>(upper[c - 1]), expected_upper[c]) << "byte " << c;
    EXPECT_EQ(static_cast<uint8_t>(lower[c - 1]), expected_lower[c]) << "byte " << c;
    EXPECT_EQ(LanguageUpperChar(0, 0, static_cast<uint8_t>(c)), expected_upper[c]);
    EXPECT_EQ(LanguageLowerChar(0, 0, static_cast<uint8_t>(c)), expected_lower[c]);
  }

  // The host's US-English mapping of Windows-1252 agrees byte for byte.
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(LanguageUpperChar(kEnglish, 0, static_cast<uint8_t>(c)), expected_upper[c])
        << "byte " << c;
    EXPECT_EQ(LanguageLowerChar(kEnglish, 0, static_cast<uint8_t>(c)), expected_lower[c])
        << "byte " << c;
  }
}

TEST(LanguageTest, CaseMappingStopsAtTheTerminatorAndKeepsLength) {
  uint8_t text[] = {'a', 'b', 0, 'c', 'd'};
  LanguageUpperCase(0, 0, text, sizeof text);
  EXPECT_EQ(text[0], 'A');
  EXPECT_EQ(text[1], 'B');
  EXPECT_EQ(text[3], 'c');  // past the terminator: untouched
  uint8_t partial[] = {'a', 'b', 'c'};
  LanguageUpperCase(kFrench, 0, partial, 2);
  EXPECT_EQ(partial[1], 'B');
  EXPECT_EQ(partial[2], 'c');  // past n: untouched

  struct Case {
    uint16_t LanguageId;
    std::string Text;
    std::string Upper;
    std::string Lower;
  };
  const Case cases[] = {
      {kTurkish, "istanbul \xFDs\xFD", "\xDDSTANBUL ISI", "istanbul \xFDs\xFD"},
      {kGerman, "Stra\337e", "STRA\337E", "stra\337e"},  // sharp s keeps its place
      {kRussian, "\xCC\xEE\xF1\xEA\xE2\xE0", "\xCC\xCE\xD1\xCA\xC2\xC0",
       "\xEC\xEE\xF1\xEA\xE2\xE0"},
      {kCzech, "\x8A\xED\xE8", "\x8A\xCD\xC8", "\x9A\xED\xE8"},
  };
  for (const Case& c : cases) {
    std::string upper = c.Text;
    std::string lower = c.Text;
    LanguageUpperCase(c.LanguageId, kGermanPhoneBook, upper);  // sort id does not matter
    LanguageLowerCase(c.LanguageId, 0, lower);
    EXPECT_EQ(upper, c.Upper) << c.LanguageId;
    EXPECT_EQ(lower, c.Lower) << c.LanguageId;
  }
}

TEST(LanguageTest, CompareBytesIsUnsignedAndReversible) {
  struct Case {
    const char* A;
    const char* B;
    uint16_t N;
    bool Descending;
    int Expected;
  };
  const Case cases[] = {
      {"abc", "abd", 3, false, -1},    {"abc", "abd", 3, true, 1},
      {"abd", "abc", 3, true, -1},     {"abc", "abd", 2, false, 0},
      {"abc", "abd", 0, false, 0},     {"\x80", "\x7F", 1, false, 1},
      {"\x80", "\x7F", 1, true, -1},   {"abc", "abc", 3, true, 0},
      {nullptr, "abc", 3, false, 1},  // absent orders after, whatever the direction
      {nullptr, "abc", 3, true, 1},    {"abc", nullptr, 3, false, -1},
      {nullptr, nullptr, 3, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareBytes(c.A, c.B, c.N, c.Descending), c.Expected)
        << (c.A ? c.A : "null") << " / " << (c.B ? c.B : "null") << " n=" << c.N
        << " desc=" << c.Descending;
  }
}

}  // namespace
}  // namespace strata
