/*
 * Tests TLanguageStringList, a string list that orders and matches text by the list's LanguageId
 * and SortId, ignoring case. Each test builds its lists through MakeList, which sets the language,
 * sort id and Duplicates policy, adds the items and only then sets the sorted flag. Contents reads
 * the list back by index, so a whole order can be compared at once. The tests cover sorting per
 * language, Find and FindPrefix with their index results, what Add does under each Duplicates
 * policy, and the EStringListError thrown on misuse.
 */
#include "engine/lang/LanguageStringList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace strata {
namespace {

using Dup = TLanguageStringList::Duplicates;

// Walks indexes 0 to Count() - 1 through Strings(i), so any out-of-range access would surface here
// as a thrown EStringListError.
std::vector<std::string> Contents(const TLanguageStringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
  return out;
}

// SetSorted comes after every Add, so with sorted left true the list's own language and sort id
// decide the final order that Find and FindPrefix then search.
TLanguageStringList MakeList(uint16_t language_id, uint16_t sort_id, Dup duplicates,
                             const std::vector<std::string>& items, bool sorted = true) {
  TLanguageStringList list;
  list.LanguageId = language_id;
  list.SortId = sort_id;
  list.SetDuplicates(duplicates);
  for (const std::string& item : items) list.Add(item);
  list.SetSorted(sorted);
  return list;
}

// Language 0 compares upper-cased bytes, so "a" and "A" are equal and keep their add order: b, a,
// C, A becomes a, A, b, C. Under German sort id 1 the u-umlaut reads as "ue", putting "Müller"
// before "Muff"; under sort id 0 it lands after "Mull".
TEST(LanguageStringListTest, SortsInTheListLanguageIgnoringCase) {
  struct Case {
    uint16_t LanguageId;
    uint16_t SortId;
    std::vector<std::string> Items;
    std::vector<std::string> Sorted;
  };
  const std::vector<Case> cases = {
      // Language 0: upper-cased bytes; equal strings keep their order.
      {0, 0, {"b", "a", "C", "A"}, {"a", "A", "b", "C"}},
      {0, 0, {"\xE9", "f", "E"}, {"E", "f", "\xE9"}},
      // German phone book: u umlaut sorts as "ue".
      {0x0407, 1, {"Muff", "M\xFCller", "Mull"}, {"M\xFCller", "Muff", "Mull"}},
      {0x0407, 0, {"Muff", "M\xFCller", "Mull"}, {"Muff", "Mull", "M\xFCller"}},
      {0x040C, 0, {"\xE9t\xE9", "ETAGE", "\351cole"}, {"\351cole", "ETAGE", "\xE9t\xE9"}},
  };
  for (const Case& c : cases) {
    // Built unsorted so that the next check can confirm the add order was kept before
    // SetSorted(true) reorders it.
    TLanguageStringList list = MakeList(c.LanguageId, c.SortId, Dup::Accept, c.Items, false);
    EXPECT_EQ(Contents(list), c.Items);
    list.SetSorted(true);
    EXPECT_EQ(Contents(list), c.Sorted) << c.LanguageId;
  }
}

// Sorted, the accept list is apple, banana, Banana, BANANA, cherry, because equal strings keep
// their add order. A miss reports the insertion point: "blueberry" gives 4 (before cherry), "zz"
// gives 5 (the count), and an empty list gives 0.
TEST(LanguageStringListTest, FindReportsMatchOrInsertionPoint) {
  const TLanguageStringList accept =
      MakeList(0, 0, Dup::Accept, {"cherry", "banana", "Banana", "apple", "BANANA"});
  ASSERT_EQ(accept.Count(), 5);
  struct Case {
    const TLanguageStringList* List;
    std::string Text;
    bool Found;
    int Index;
  };
  const TLanguageStringList ignore =
      MakeList(0, 0, Dup::Ignore, {"cherry", "banana", "apple", "date", "fig"});
  const TLanguageStringList empty = MakeList(0, 0, Dup::Ignore, {});
  const Case cases[] = {
      {&accept, "banana", true, 1},  // the lowest of the equal ones
      {&accept, "BaNaNa", true, 1},     {&accept, "aardvark", false, 0},
      {&accept, "blueberry", false, 4}, {&accept, "zz", false, 5},
      {&ignore, "BANANA", true, 1},     {&ignore, "fig", true, 4},
      {&ignore, "elder", false, 4},     {&empty, "x", false, 0},
  };
  for (const Case& c : cases) {
    // Preset to a value no case expects, so a Find that never writes its index fails the check.
    int index = -7;
    EXPECT_EQ(c.List->Find(c.Text, index), c.Found) << c.Text;
    EXPECT_EQ(index, c.Index) << c.Text;
  }
  // IndexOf matches ignoring case, returns the lowest equal entry's index, and returns -1 on a
  // miss.
  EXPECT_EQ(accept.IndexOf("BANANA"), 1);
  EXPECT_EQ(accept.IndexOf("kiwi"), -1);
}

// Ignore returns the index of the entry already present and adds nothing. Accept inserts the new
// "B" ahead of the equal "b" and stores its object pointer with it. Error throws and leaves the
// list usable, so the later Add("c") lands at index 2.
TEST(LanguageStringListTest, DuplicatesPolicyDecidesWhatAddDoes) {
  TLanguageStringList ignore = MakeList(0, 0, Dup::Ignore, {"b", "a"});
  EXPECT_EQ(ignore.Add("B"), 1);  // the present one
  EXPECT_EQ(Contents(ignore), (std::vector<std::string>{"a", "b"}));

  TLanguageStringList accept = MakeList(0, 0, Dup::Accept, {"b", "a"});
  int marker = 0;
  EXPECT_EQ(accept.Add("B", &marker), 1);
  EXPECT_EQ(Contents(accept), (std::vector<std::string>{"a", "B", "b"}));
  EXPECT_EQ(accept.Objects(1), &marker);

  TLanguageStringList error = MakeList(0, 0, Dup::Error, {"b", "a"});
  // Written as try/catch rather than EXPECT_THROW so that the exception's message text can be
  // checked too.
  try {
    error.Add("A");
    ADD_FAILURE() << "duplicate accepted";
  } catch (const EStringListError& e) {
    EXPECT_STREQ(e.what(), "String list does not allow duplicates");
  }
  EXPECT_EQ(error.Count(), 2);
  EXPECT_EQ(error.Add("c"), 2);

  // An unsorted list takes everything, in order.
  TLanguageStringList unsorted = MakeList(0, 0, Dup::Error, {"b", "a", "B"}, false);
  EXPECT_EQ(Contents(unsorted), (std::vector<std::string>{"b", "a", "B"}));
  // Even unsorted, IndexOf still matches ignoring case, finding "a" at 1.
  EXPECT_EQ(unsorted.IndexOf("A"), 1);
}

// Sorted words: apple 0, apricot 1, band 2, bandana 3, banner 4, cherry 5. Index carries the start
// in and the answer out. A negative start counts from 0, while 99 reports 6, the count. A miss
// from 0 gives the insertion point: "bx" gives 5. A miss from start 5 reports 5.
TEST(LanguageStringListTest, PrefixFindStartsAtTheGivenIndex) {
  const TLanguageStringList words =
      MakeList(0, 0, Dup::Accept, {"apple", "apricot", "band", "bandana", "banner", "cherry"});
  struct Case {
    std::string Text;
    int Start;
    size_t N;
    bool Found;
    int Index;
  };
  const Case cases[] = {
      {"ban", 0, 3, true, 2},   {"BAN", 0, 3, true, 2},
      {"ban", 3, 3, true, 3},   {"ban", 5, 3, false, 5},  // nothing at or after the start
      {"ban", -3, 3, true, 2},                            // start clamped to the list
      {"ban", 99, 3, false, 6}, {"bx", 0, 2, false, 5},
      {"ap", 0, 2, true, 0},    {"ban", 0, 0, false, 2},  // n = 0: whole strings
  };
  for (const Case& c : cases) {
    int index = c.Start;
    EXPECT_EQ(words.FindPrefix(c.Text, index, c.N), c.Found) << c.Text << " from " << c.Start;
    EXPECT_EQ(index, c.Index) << c.Text << " from " << c.Start;
  }

  // Sorted as école, été, zoo; unaccented capital prefixes match the accented first letters here
  // under the French ordering.
  const TLanguageStringList french =
      MakeList(0x040C, 0, Dup::Accept, {"\351cole", "\xE9t\xE9", "zoo"});
  int index = 0;
  EXPECT_TRUE(french.FindPrefix("ECO", index, 3));
  EXPECT_EQ(index, 0);
  index = 0;
  EXPECT_TRUE(french.FindPrefix("ET", index, 2));
  EXPECT_EQ(index, 1);
}

// Insert is refused on a sorted list. Strings, Objects and Delete refuse indexes outside 0 to
// Count - 1. On an unsorted list Insert takes any position from 0 to Count, so 2 appends to z, a,
// while 4 is past the count of 3.
TEST(LanguageStringListTest, MisuseIsReported) {
  TLanguageStringList sorted = MakeList(0, 0, Dup::Ignore, {"a", "b"});
  EXPECT_THROW(sorted.Insert(0, "c"), EStringListError);
  EXPECT_THROW(sorted.Strings(2), EStringListError);
  EXPECT_THROW(sorted.Objects(-1), EStringListError);
  EXPECT_THROW(sorted.Delete(5), EStringListError);
  sorted.Delete(0);
  EXPECT_EQ(Contents(sorted), std::vector<std::string>{"b"});

  TLanguageStringList unsorted = MakeList(0, 0, Dup::Ignore, {"a"}, false);
  unsorted.Insert(0, "z");
  unsorted.Insert(2, "m");
  EXPECT_THROW(unsorted.Insert(4, "x"), EStringListError);
  EXPECT_EQ(Contents(unsorted), (std::vector<std::string>{"z", "a", "m"}));
}

}  // namespace
}  // namespace strata
