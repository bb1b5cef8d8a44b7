#include "engine/lang/LanguageCharMaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "engine/lang/Language.h"

namespace strata {
namespace {

struct Locale {
  const char* Name;
  uint16_t LanguageId;
  uint16_t SortId;
};

const Locale kCheckedLocales[] = {
    {"English", 0x0409, 0}, {"German phone book", 0x0407, 1}, {"French", 0x040C, 0},
    {"Czech", 0x0405, 0},   {"Russian", 0x0419, 0},
};

int StrCompare(const Locale& l, const std::string& a, const std::string& b) {
  return LanguageCompareStr(l.LanguageId, l.SortId, reinterpret_cast<const uint8_t*>(a.data()),
                            a.size(), reinterpret_cast<const uint8_t*>(b.data()), b.size(), false);
}

std::string Char(uint8_t c) {
  return std::string(1, static_cast<char>(c));
}

TEST(LanguageCharMapsTest, AnsiStandardMapIsTheIdentity) {
  TCharOrderMap map{};
  GetCharOrderMap(0, 0, map);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(map[i], i);
  EXPECT_TRUE(IsLowestChar(0, 0, map, 0x00));
  EXPECT_TRUE(IsHighestChar(0, 0, map, 0xFF));
  EXPECT_FALSE(IsLowestChar(0, 0, map, 0x01));
  EXPECT_FALSE(IsHighestChar(0, 0, map, 0xFE));
  EXPECT_EQ(NextCharUp(0, 0, map, 'A'), 'B');
  EXPECT_EQ(NextCharDown(0, 0, map, 'B'), 'A');
  EXPECT_EQ(NextCharUp(0, 0, map, 0x00), 0x01);
  EXPECT_EQ(NextCharDown(0, 0, map, 0xFF), 0xFE);
  // Asked anyway for the ends, the services stay inside the map.
  EXPECT_EQ(NextCharUp(0, 0, map, 0xFF), 0xFF);
  EXPECT_EQ(NextCharDown(0, 0, map, 0x00), 0x00);
}

TEST(LanguageCharMapsTest, CacheBuildsEachMapOnceAndKeepsIt) {
  TLanguageCharMapsList& cache = LanguageCharMaps();
  const TLanguageCharMap& first = cache.Acquire(0x040C, 0);
  const size_t count = cache.Count();
  const TLanguageCharMap& again = cache.Acquire(0x040C, 0);
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(cache.Count(), count);
  EXPECT_EQ(first.LanguageId, 0x040C);
  EXPECT_EQ(first.SortId, 0);

  // Another sort id of the same language is another entry.
  const TLanguageCharMap& phone_book = cache.Acquire(0x0407, 1);
  const TLanguageCharMap& standard = cache.Acquire(0x0407, 0);
  EXPECT_NE(&phone_book, &standard);
  EXPECT_EQ(&cache.Acquire(0x0407, 1), &phone_book);
  EXPECT_EQ(&first, &cache.Acquire(0x040C, 0));  // earlier entries do not move

  TCharOrderMap copy{};
  GetCharOrderMap(0x040C, 0, copy);
  EXPECT_EQ(copy, first.Map);
}

TEST(LanguageCharMapsTest, ThreadsAskingTogetherShareOneMap) {
  std::vector<const TLanguageCharMap*> seen(4, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &LanguageCharMaps().Acquire(0x041D, 0); });
  }
  for (auto& t : threads) t.join();
  for (const TLanguageCharMap* s : seen) EXPECT_EQ(s, seen[0]);
}

TEST(LanguageCharMapsTest, UnavailableLanguageGetsTheByteOrderMap) {
  TCharOrderMap map{};
  GetCharOrderMap(0x03FF, 0, map);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(map[i], i);
}

// The map is built from single-character comparison; range searches bound
// strings with it and compare them with string comparison. Both must agree.
TEST(LanguageCharMapsTest, StringAndCharacterOrderAgree) {
  for (const Locale& l : kCheckedLocales) {
    SCOPED_TRACE(l.Name);
    TCharOrderMap map{};
    GetCharOrderMap(l.LanguageId, l.SortId, map);

    // A permutation of all bytes.
    TCharOrderMap sorted = map;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 256; ++i) ASSERT_EQ(sorted[i], i);

    // Single characters order the same as one-character strings (byte 0 is
    // the empty string in both).
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        const uint8_t ca = static_cast<uint8_t>(a);
        const uint8_t cb = static_cast<uint8_t>(b);
        ASSERT_EQ(LanguageCompareChar(l.LanguageId, l.SortId, ca, cb),
                  StrCompare(l, a == 0 ? "" : Char(ca), b == 0 ? "" : Char(cb)))
            << a << " " << b;
      }
    }

    // The map ascends under string comparison, and equal neighbours are
    // exactly the characters NextCharUp / NextCharDown step over.
    for (int i = 1; i < 256; ++i) {
      ASSERT_LE(LanguageCompareChar(l.LanguageId, l.SortId, map[i - 1], map[i]), 0) << i;
    }
    for (int i = 0; i < 256; ++i) {
      const uint8_t c = map[i];
      if (!IsHighestChar(l.LanguageId, l.SortId, map, c)) {
        const uint8_t up = NextCharUp(l.LanguageId, l.SortId, map, c);
        ASSERT_EQ(LanguageCompareChar(l.LanguageId, l.SortId, c, up), -1) << int(c);
        // Nothing sorts strictly between c and its successor.
        for (int d = 0; d < 256; ++d) {
          const uint8_t cd = static_cast<uint8_t>(d);
          ASSERT_FALSE(LanguageCompareChar(l.LanguageId, l.SortId, c, cd) < 0 &&
                       LanguageCompareChar(l.LanguageId, l.SortId, cd, up) < 0)
              << int(c) << " " << d << " " << int(up);
        }
      }
      if (!IsLowestChar(l.LanguageId, l.SortId, map, c)) {
        const uint8_t down = NextCharDown(l.LanguageId, l.SortId, map, c);
        ASSERT_EQ(LanguageCompareChar(l.LanguageId, l.SortId, down, c), -1) << int(c);
      }
    }
  }
}

// A key range for the prefix p of a field of width w runs from p padded with
// map[0] to p padded with map[255]; every string of that width that starts
// with p must lie inside, by string comparison.
TEST(LanguageCharMapsTest, PaddedBoundsEncloseEveryStringWithThePrefix) {
  const std::string prefixes[] = {"Ab", "m\xFC", ""};
  for (const Locale& l : kCheckedLocales) {
    SCOPED_TRACE(l.Name);
    TCharOrderMap map{};
    GetCharOrderMap(l.LanguageId, l.SortId, map);
    for (const std::string& p : prefixes) {
      const std::string low = p + std::string(2, static_cast<char>(map[0]));
      const std::string high = p + std::string(2, static_cast<char>(map[255]));
      for (int a = 1; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
          std::string s = p + Char(static_cast<uint8_t>(a));
          if (b != 0) s += Char(static_cast<uint8_t>(b));
          ASSERT_LE(StrCompare(l, low, s), 0) << "prefix '" << p << "' " << a << " " << b;
          ASSERT_LE(StrCompare(l, s, high), 0) << "prefix '" << p << "' " << a << " " << b;
        }
      }
    }
  }
}

}  // namespace
}  // namespace strata
