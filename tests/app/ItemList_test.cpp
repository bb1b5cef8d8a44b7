/*
 * Tests TItemList lookups. Entries are added as zone, number, name and code, then found with
 * FindItemList and FindNameInItemList, both of which answer only in report-only mode.
 */
#include "app/ItemList.h"

#include <gtest/gtest.h>

#include <string>

namespace morvasync {
namespace {

TEST(ItemListTest, FindsAdditionsOnlyInReportOnlyMode) {
  TItemList list;
  // An 80-character name shows that names are compared whole: the 79-character query below must
  // miss.
  const std::string long_name(80, 'N');
  list.AddItemList(1, 17, long_name, "SRC");
  // Item number 0 makes this entry a zone rather than an item, and a query with a negative item
  // also finds it.
  list.AddItemList(5, 0, "Upper Sand", "");
  list.AddItemList(5, 21, "Porosity", "");

  struct TCase {
    const char* Name;
    bool ReportOnly;
    int32_t Zone;
    int32_t Item;
    std::string First;
    std::string Second;
    int32_t Expected;
  };
  const TCase cases[] = {
      {"item found by zone, number and texts", true, 1, 17, long_name, "SRC", 17},
      {"long names compared whole", true, 1, 17, std::string(79, 'N'), "SRC", 0},
      {"texts compared with their case", true, 1, 17, long_name, "src", 0},
      {"other zone", true, 2, 17, long_name, "SRC", 0},
      {"zone found by name gives the zone", true, 5, 0, "Upper Sand", "", 5},
      {"zone asked with a negative item", true, 5, -1, "Upper Sand", "ignored", 5},
      {"an item is not a zone", true, 5, 0, "Porosity", "", 0},
      {"update mode finds nothing", false, 1, 17, long_name, "SRC", 0},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(list.FindItemList(c.ReportOnly, c.Zone, c.Item, c.First, c.Second), c.Expected)
        << c.Name;
  }

  std::string first;
  std::string second;
  EXPECT_FALSE(list.FindNameInItemList(false, 1, 17, first, second));
  ASSERT_TRUE(list.FindNameInItemList(true, 1, 17, first, second));
  EXPECT_EQ(first, long_name);
  EXPECT_EQ(second, "SRC");
  EXPECT_FALSE(list.FindNameInItemList(true, 1, 18, first, second));

  // Clearing removes every entry, so the lookup that returned 17 above now returns 0.
  list.DeleteItemList();
  EXPECT_EQ(list.FindItemList(true, 1, 17, long_name, "SRC"), 0);
}

}  // namespace
}  // namespace morvasync
