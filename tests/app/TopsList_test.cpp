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
    list.Load(SampleTops());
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
  list.Load({{1, "Alpha", "Z"}, {2, "Beta", "A"}, {3, "Gamma", "a"}});
  list.SetSort(TTopSort::BySourceCode);
  EXPECT_EQ(Fids(list), (std::vector<int32_t>{2, 3, 1}));
  list.SetSort(TTopSort::None);
  EXPECT_EQ(Fids(list), (std::vector<int32_t>{1, 2, 3}));
}

TEST(TopsListTest, ReloadKeepsAlphabeticalOrderButNotSourceCodeOrder) {
  TTopsList list;
  list.SetSort(TTopSort::Alphabetical);
  list.Load(SampleTops());
  EXPECT_EQ(Fids(list), (std::vector<int32_t>{12, 13, 11, 10}));

  list.SetSort(TTopSort::BySourceCode);
  list.Load({{2, "B", "a"}, {1, "A", "b"}, {3, "C", ""}});
  EXPECT_EQ(Fids(list), (std::vector<int32_t>{2, 1, 3}));  // loading order
}

TEST(TopsListTest, KeepsAtMostFiveThousandTops) {
  std::vector<TTopEntry> many;
  for (int32_t i = 0; i < 5003; ++i) many.push_back({i, "T" + std::to_string(i), ""});
  TTopsList list;
  list.Load(many);
  ASSERT_EQ(list.Entries().size(), kMaxTopEntries);
  EXPECT_EQ(list.Lines().size(), kMaxTopEntries);
  EXPECT_EQ(list.Entries().back().FID, 4999);
}

TEST(TopIsSelectedTest, RestrictionOnAndOff) {
  const std::vector<int32_t> selected = {5, 7};
  EXPECT_TRUE(TopIsSelected(false, selected, 6));
  EXPECT_TRUE(TopIsSelected(false, {}, 6));
  EXPECT_TRUE(TopIsSelected(true, selected, 7));
  EXPECT_FALSE(TopIsSelected(true, selected, 6));
  EXPECT_FALSE(TopIsSelected(true, {}, 5));  // box checked, nothing selected: nothing takes part
}

}  // namespace
}  // namespace morvasync
