#include "app/TopsList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvasync {
namespace {

TEST(MakeTopStrTest, PadsNamesWithASourceCodeToTwentyCharacters) {
  struct {
    const char* Name;
    const char* Source;
    std::string Expected;
  } const cases[] = {
      {"SH", "ABC", "SH" + std::string(18, ' ') + " [ABC]"},
      {"", "X", std::string(20, ' ') + " [X]"},
      {"NINETEEN_CHARACTERS", "S", "NINETEEN_CHARACTERS  [S]"},
      {"TWENTY_CHARACTERS_XX", "S", "TWENTY_CHARACTERS_XX [S]"},
      {"A_NAME_OF_25_CHARACTERS__", "ABC", "A_NAME_OF_25_CHARACTERS__ [ABC]"},
      {"SH", "", "SH"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(MakeTopStr(c.Name, c.Source), c.Expected);
  }
}

const std::string kGulf = "/data/Gulf";
const std::string kCopy = "/data/Copy";

std::vector<TTopEntry> SampleTops() {
  // Loading order is item-number order.
  return {{10, "mancos", "zz"}, {11, "Dakota", "B"}, {12, "Austin", ""}, {13, "buda", "a"}};
}

std::vector<int32_t> Fids(const TTopsList& list) {
  std::vector<int32_t> fids;
  for (const TTopLine& line : list.Lines()) fids.push_back(line.FID);
  return fids;
}

TEST(TopsListTest, SortOrders) {
  struct {
    TTopSort Sort;
    std::vector<int32_t> Expected;
  } const cases[] = {
      {TTopSort::None, {10, 11, 12, 13}},
      // Whole line text, case ignored.
      {TTopSort::Alphabetical, {12, 13, 11, 10}},
      // "[] Austin" < "[a] buda" < "[B] Dakota" < "[zz] mancos", case ignored.
      {TTopSort::BySourceCode, {12, 13, 11, 10}},
  };
  for (const auto& c : cases) {
    TTopsList list;
    list.Load(SampleTops(), kGulf);
    list.SetSort(c.Sort);
    EXPECT_EQ(Fids(list), c.Expected) << kTopSortTexts[static_cast<int>(c.Sort)];
    // Every line keeps its own top's item number and text.
    for (const TTopLine& line : list.Lines()) {
      const TTopEntry& e = list.Entries()[line.Entry];
      EXPECT_EQ(line.FID, e.FID);
      EXPECT_EQ(line.Text, MakeTopStr(e.Name, e.Source));
    }
  }
}

TEST(TopsListTest, SourceCodeOrderDiffersFromNameOrder) {
  TTopsList list;
  list.Load({{1, "Alpha", "Z"}, {2, "Beta", "A"}, {3, "Gamma", "a"}}, kGulf);
  list.SetSort(TTopSort::BySourceCode);
  EXPECT_EQ(Fids(list), (std::vector<int32_t>{2, 3, 1}));
  list.SetSort(TTopSort::None);
  EXPECT_EQ(Fids(list), (std::vector<int32_t>{1, 2, 3}));
}

TEST(TopsListTest, ReloadKeepsAlphabeticalOrderButNotSourceCodeOrder) {
  TTopsList list;
  list.SetSort(TTopSort::Alphabetical);
  list.Load(SampleTops(), kGulf);
  EXPECT_EQ(Fids(list), (std::vector<int32_t>{12, 13, 11, 10}));

  list.SetSort(TTopSort::BySourceCode);
  list.Load({{2, "B", "a"}, {1, "A", "b"}, {3, "C", ""}}, kGulf);
  EXPECT_EQ(Fids(list), (std::vector<int32_t>{2, 1, 3}));  // loading order
}

TEST(TopsListTest, KeepsAtMostFiveThousandTops) {
  std::vector<TTopEntry> many;
  for (int32_t i = 0; i < 5003; ++i) many.push_back({i, "T" + std::to_string(i), ""});
  TTopsList list;
  list.Load(many, kGulf);
  ASSERT_EQ(list.Entries().size(), kMaxTopEntries);
  EXPECT_EQ(list.Lines().size(), kMaxTopEntries);
  EXPECT_EQ(list.Entries().back().FID, 4999);
  EXPECT_EQ(list.LeftOut(), 3u);
  EXPECT_EQ(TopsLeftOutText(list.LeftOut()),
            "Only the first 5000 TOP NAMES are listed; 3 left out");
  // The dropped tops cannot be selected.
  list.SetSelection({4999, 5000});
  EXPECT_EQ(list.Selection(), std::vector<int32_t>{4999});
  list.Load(SampleTops(), kGulf);
  EXPECT_EQ(list.LeftOut(), 0u);
}

TEST(TopsListTest, RestrictionOnAndOff) {
  TTopsList list;
  list.Load(SampleTops(), kGulf);
  list.SetSelection({13, 11, 11});
  EXPECT_EQ(list.Selection(), (std::vector<int32_t>{11, 13}));
  EXPECT_TRUE(list.TopIsSelected(10));  // restriction off: every top takes part
  EXPECT_TRUE(list.TopIsSelected(99));
  list.SetOnlySelected(true);
  EXPECT_TRUE(list.TopIsSelected(11));
  EXPECT_FALSE(list.TopIsSelected(10));
  list.SetSelection({});
  EXPECT_FALSE(list.TopIsSelected(11));  // box checked, nothing selected: nothing takes part
}

// Item numbers are numbered separately in each project: a selection holds
// through sorts and reloads of one project and never carries over to another.
TEST(TopsListTest, SelectionFollowsItemNumbers) {
  TTopsList list;
  list.Load(SampleTops(), kGulf);
  list.SetSelection({10, 13});
  list.SetOnlySelected(true);
  for (TTopSort sort : {TTopSort::Alphabetical, TTopSort::BySourceCode, TTopSort::None}) {
    list.SetSort(sort);
    EXPECT_EQ(list.Selection(), (std::vector<int32_t>{10, 13})) << static_cast<int>(sort);
  }

  // The same project again, one of the selected tops gone.
  list.Load({{10, "mancos", "zz"}, {11, "Dakota", "B"}, {14, "Eagle Ford", ""}}, kGulf);
  EXPECT_EQ(list.Selection(), std::vector<int32_t>{10});
  EXPECT_TRUE(list.OnlySelected());
  EXPECT_FALSE(list.TopIsSelected(11));

  // Another project: its item 10 is another top.
  list.Load(SampleTops(), kCopy);
  EXPECT_TRUE(list.Selection().empty());
  EXPECT_FALSE(list.OnlySelected());
  EXPECT_TRUE(list.TopIsSelected(10));
}

TEST(TopsListTest, ARestrictionWithoutSelectionSurvivesAReload) {
  TTopsList list;
  list.Load(SampleTops(), kGulf);
  list.SetOnlySelected(true);  // checked by hand, nothing selected
  list.Load(SampleTops(), kCopy);
  EXPECT_TRUE(list.OnlySelected());
}

}  // namespace
}  // namespace morvasync
