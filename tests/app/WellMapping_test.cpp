/*
 * Tests two lookups against a Source project and a Target project opened through TSyncProjects.
 * FindTargetWSN maps a Source well number to the Target well with the same UWI and passes the
 * Source UWI out through its string argument. IsLocked reads the Target's lock records, where the
 * records for well -1 apply to the whole project and the others to well 55 only.
 */
#include "app/WellMapping.h"

#include <gtest/gtest.h>

#include <string>

#include "SyncProjectFixture.h"
#include "TempFolder.h"
#include "app/SyncProjects.h"

namespace morvasync {
namespace {

using namespace morvasync::testing;

class WellMappingTest : public ::testing::Test {
 protected:
  WellMappingTest() : temp_("morvasync-mapping") {
    CreateProjectTables(temp_.Path() + "/Source");
    CreateProjectTables(temp_.Path() + "/Target");
    {
      TProjectWriter source(temp_.Path() + "/Source");
      source.Well(1, "UWI-BOTH").Well(2, "UWI-SOURCE-ONLY").Well(3, "");
      TProjectWriter target(temp_.Path() + "/Target");
      target.Well(11, "UWI-BOTH").Well(13, "");
      target.Lock(-1, -131, 1).Lock(55, -131, 0).Lock(55, -130, 1).Lock(-1, -101, 0);
    }
    // OpenSharedTables must run after Open; it provides the well and lock tables that Map and
    // IsLocked read.
    projects_.Open(temp_.Path() + "/Source", temp_.Path() + "/Target");
    projects_.OpenSharedTables();
  }

  int32_t Map(int32_t source_wsn, std::string& uwi) {
    return FindTargetWSN(projects_.WSNTable1, projects_.WSNTable2, source_wsn, uwi);
  }

  TTempFolder temp_;
  TSyncProjects projects_;
};

TEST_F(WellMappingTest, FindTargetWSN) {
  struct TCase {
    const char* Name;
    int32_t SourceWsn;
    int32_t Expected;
    std::string Uwi;
  };
  const TCase cases[] = {
      {"well in both projects", 1, 11, "UWI-BOTH"},
      {"well missing in the Target still gives its UWI", 2, 0, "UWI-SOURCE-ONLY"},
      {"empty UWI has no counterpart", 3, 0, ""},
      {"well missing in the Source", 4, 0, ""},
  };
  for (const TCase& c : cases) {
    // uwi starts out non-empty, which shows that each call overwrites it, even with an empty
    // string.
    std::string uwi = "left over";
    EXPECT_EQ(Map(c.SourceWsn, uwi), c.Expected) << c.Name;
    EXPECT_EQ(uwi, c.Uwi) << c.Name;
  }
}

TEST_F(WellMappingTest, IsLocked) {
  struct TCase {
    const char* Name;
    int32_t Wsn;
    int32_t Code;
    bool Expected;
  };
  // The well's own record beats the project-wide one in either direction; with neither record, the
  // item is not locked.
  const TCase cases[] = {
      {"project-wide lock", 12, -131, true},
      {"the well's own record unlocks", 55, -131, false},
      {"the well's own record locks", 55, -130, true},
      {"project-wide record with LOCKED 0", 12, -101, false},
      {"no record at all", 12, -130, false},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(IsLocked(projects_.FLDLCKTable, c.Wsn, c.Code), c.Expected) << c.Name;
  }
}

}  // namespace
}  // namespace morvasync
