/*
 * Tests FindFid, which looks up an item number by zone, name and code in a ZFLDDEF table written
 * with four items. Zero means not found.
 */
#include "app/ItemDefinitions.h"

#include <gtest/gtest.h>

#include <string>

#include "SyncProjectFixture.h"
#include "TempFolder.h"
#include "app/SyncProjects.h"

namespace morvasync {
namespace {

using namespace morvasync::testing;

TEST(ItemDefinitionsTest, FindFid) {
  TTempFolder temp("morvasync-items");
  const std::string project = temp.Path() + "/Project";
  CreateProjectTables(project);
  {
    TProjectWriter writer(project);
    const auto item = [&](int32_t zid, int32_t fid, const std::string& name,
                          const std::string& code) {
      writer.Add("ZFLDDEF", {{"ZID", zid}, {"FID", fid}, {"NAME", name}, {"SOURCE", code}});
    };
    item(1, 4, "Top A", "SRC");
    // Two items share the name Porosity with an empty code, in zones 3 and 4, so only the zone
    // tells them apart.
    item(3, 9, "Porosity", "");
    item(4, 12, "Porosity", "");
    item(1, 15, "\xC9tage", "");  // "Étage" in Windows-1252
  }
  TSyncProjects projects;
  projects.Open(project, project);
  strata::TStrataTable& table = projects.StrataTable1;
  projects.SetupTable(table, TSide::Source, "ZFLDDEF");

  struct TCase {
    const char* Name;
    int32_t Zone;
    std::string ItemName;
    std::string Code;
    int32_t Expected;
  };
  // Case folding covers only A to Z. The lower-case accented first letter does not match the
  // stored capital, while the same capital with TAGE in capitals returns 15.
  const TCase cases[] = {
      {"exact", 1, "Top A", "SRC", 4},
      {"letters A to Z in any case", 1, "TOP a", "src", 4},
      {"the zone decides between same names", 4, "Porosity", "", 12},
      {"other code", 1, "Top A", "", 0},
      {"other zone", 2, "Top A", "SRC", 0},
      {"other letters keep their case", 1, "\xE9TAGE", "", 0},
      {"same letters", 1, "\xC9TAGE", "", 15},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(FindFid(table, c.Zone, c.ItemName, c.Code), c.Expected) << c.Name;
  }
}

}  // namespace
}  // namespace morvasync
