#include "platform/IcuCollation.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace strata {
namespace {

int Cmp(const TIcuCollation& c, const std::string& a, const std::string& b, bool ignore_case) {
  return c.Compare(reinterpret_cast<const uint8_t*>(a.data()), a.size(),
                   reinterpret_cast<const uint8_t*>(b.data()), b.size(), ignore_case);
}

TEST(IcuCollationTest, AnsiCodePageFollowsLanguageAndScript) {
  struct Case {
    uint16_t LanguageId;
    uint16_t CodePage;
  };
  const Case cases[] = {
      {0x0409, 1252}, {0x0407, 1252}, {0x040C, 1252}, {0x0436, 1252}, {0x0405, 1250},
      {0x041C, 1250}, {0x041A, 1250}, {0x081A, 1250}, {0x0C1A, 1251}, {0x0419, 1251},
      {0x0422, 1251}, {0x0408, 1253}, {0x041F, 1254}, {0x040D, 1255}, {0x0401, 1256},
      {0x4001, 1256}, {0x0429, 1256}, {0x0425, 1257}, {0x0427, 1257}, {0x041E, 874},
      {0x042A, 1258}, {0x0411, 0},    {0x0404, 0},    {0x03FF, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiCodePageOfLanguage(c.LanguageId), c.CodePage) << std::hex << c.LanguageId;
  }
}

TEST(IcuCollationTest, LocaleIdsResolveToIcuLocales) {
  struct Case {
    uint32_t LocaleId;
    const char* Contains;  // nullptr: not supported
  };
  const Case cases[] = {
      {0x00000409, "en_US"},       {0x00000407, "de"},
      {0x00010407, "phonebook"},  // German phone book
      {0x00010C07, "phonebook"},  // also for the other German sublanguages
      {0x0000040A, "traditional"}, {0x00000C0A, "es"},
      {0x00000419, "ru"},          {0x00000C1A, "sr_Cyrl"},
      {0x00020409, nullptr},                               // sort id English does not have
      {0x00010409, nullptr},       {0x000003FF, nullptr},  // not a language
      {0x00000411, nullptr},                               // no single-byte code page
      {0x00000000, nullptr},                               // language 0 never goes through ICU
  };
  for (const Case& c : cases) {
    const TIcuCollation* collation = TIcuCollation::ForLocaleId(c.LocaleId);
    if (c.Contains == nullptr) {
      EXPECT_EQ(collation, nullptr) << std::hex << c.LocaleId;
      continue;
    }
    ASSERT_NE(collation, nullptr) << std::hex << c.LocaleId;
    EXPECT_NE(collation->IcuLocale().find(c.Contains), std::string::npos)
        << std::hex << c.LocaleId << " -> " << collation->IcuLocale();
    EXPECT_EQ(collation->LocaleId(), c.LocaleId);
  }
}

TEST(IcuCollationTest, CollationsAreCreatedOnceAndSharedByThreads) {
  const TIcuCollation* first = TIcuCollation::ForLocaleId(0x0405);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(TIcuCollation::ForLocaleId(0x0405), first);

  // Threads asking at the same time for a locale nobody asked for before all
  // get the same object.
  std::vector<const TIcuCollation*> seen(4, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = TIcuCollation::ForLocaleId(0x0415); });
  }
  for (auto& t : threads) t.join();
  ASSERT_NE(seen[0], nullptr);
  for (const TIcuCollation* s : seen) EXPECT_EQ(s, seen[0]);
}

TEST(IcuCollationTest, BytesDecodeThroughTheLocaleCodePage) {
  struct Case {
    uint32_t LocaleId;
    uint8_t Byte;
    char16_t Unit;
  };
  const Case cases[] = {
      {0x0409, 0x80, u'\u20AC'},                             // euro sign
      {0x0409, 0x9F, u'\u0178'},                             // capital y with diaeresis
      {0x0409, 0x81, u'\u0081'},                             // undefined in 1252: same value
      {0x0409, 'A', u'A'},       {0x0405, 0x8A, u'\u0160'},  // capital s with caron
      {0x0405, 0xE8, u'\u010D'},                             // small c with caron
      {0x0419, 0xC0, u'\u0410'},                             // Cyrillic capital a
      {0x0419, 0xB8, u'\u0451'},                             // Cyrillic small io
      {0x0408, 0xC1, u'\u0391'},                             // Greek capital alpha
      {0x041F, 0xDD, u'\u0130'},                             // capital I with dot above
  };
  for (const Case& c : cases) {
    const TIcuCollation* collation = TIcuCollation::ForLocaleId(c.LocaleId);
    ASSERT_NE(collation, nullptr);
    EXPECT_EQ(collation->ToUnicode(c.Byte), c.Unit) << std::hex << c.LocaleId << " " << int(c.Byte);
  }
}

TEST(IcuCollationTest, CaseTablesKeepLengthAndFollowTheLocale) {
  struct Case {
    uint32_t LocaleId;
    uint8_t Lower;
    uint8_t Upper;
  };
  const Case pairs[] = {
      {0x041F, 'i', 0xDD},   // Turkish dotted i
      {0x041F, 0xFD, 'I'},   // Turkish dotless i
      {0x0419, 0xE6, 0xC6},  // Cyrillic zhe
      {0x0419, 0xB8, 0xA8},  // Cyrillic io
      {0x0405, 0xE8, 0xC8},  // c with caron
      {0x0408, 0xE1, 0xC1},  // alpha
      {0x0409, 'i', 'I'},
  };
  for (const Case& c : pairs) {
    const TIcuCollation* collation = TIcuCollation::ForLocaleId(c.LocaleId);
    ASSERT_NE(collation, nullptr);
    EXPECT_EQ(collation->UpperChar(c.Lower), c.Upper) << std::hex << c.LocaleId;
    EXPECT_EQ(collation->LowerChar(c.Upper), c.Lower) << std::hex << c.LocaleId;
  }
  const TIcuCollation* german = TIcuCollation::ForLocaleId(0x0407);
  ASSERT_NE(german, nullptr);
  EXPECT_EQ(german->UpperChar(0xDF), 0xDF);  // sharp s has no one-character capital
  EXPECT_EQ(german->UpperChar(0xB5), 0xB5);  // micro sign: capital mu is not in 1252
  EXPECT_EQ(german->UpperChar(0), 0);
}

TEST(IcuCollationTest, ComparisonIgnoresAccentsKeepsCaseWhenAsked) {
  const TIcuCollation* french = TIcuCollation::ForLocaleId(0x040C);
  ASSERT_NE(french, nullptr);
  struct Case {
    std::string A;
    std::string B;
    bool IgnoreCase;
    int Expected;
  };
  const Case cases[] = {
      {"cote", "c\xF4t\xE9", false, 0},  // accents do not count
      {"\xE9t\xE9", "\xC9T\xC9", true, 0},
      {"\xE9t\xE9", "\xC9T\xC9", false, -1},  // lower case first
      {"abc", "ABD", true, -1},
      {"ABD", "abc", false, 1},  // letters before case
      {"ab", "abc", false, -1},
      {"a-b", "ab", false, -1},                    // the hyphen counts, as a symbol before letters
      {std::string("ab\0zz", 5), "ab", false, 0},  // a zero byte ends the text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cmp(*french, c.A, c.B, c.IgnoreCase), c.Expected) << c.A << " / " << c.B;
    EXPECT_EQ(Cmp(*french, c.B, c.A, c.IgnoreCase), -c.Expected) << c.B << " / " << c.A;
  }
}

TEST(IcuCollationTest, LongTextsCompareBeyondTheStackBuffer) {
  const TIcuCollation* english = TIcuCollation::ForLocaleId(0x0409);
  ASSERT_NE(english, nullptr);
  const std::string base(TIcuCollation::kStackChars + 100, 'a');
  EXPECT_EQ(Cmp(*english, base + "b", base + "c", false), -1);
  EXPECT_EQ(Cmp(*english, base + "c", base + "B", true), 1);
  EXPECT_EQ(Cmp(*english, base, base, false), 0);
}

}  // namespace
}  // namespace strata
