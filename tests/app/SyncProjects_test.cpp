/*
 * Checks that TSyncProjects::SetupTable passes a filter to the table component it opens. A later
 * setup without a filter shows every record again. A filter the engine rejects raises its error
 * and leaves the table closed.
 */
#include "app/SyncProjects.h"

#include <gtest/gtest.h>

#include <string>

#include "SyncProjectFixture.h"
#include "TempFolder.h"
#include "engine/base/EngineError.h"

namespace morvasync {
namespace {

using namespace morvasync::testing;

// A set-up with a filter shows only the passing records; the next set-up of
// the same component without one shows them all again.
TEST(SyncProjectsTest, SetupTablePassesTheFilterToTheComponent) {
  TTempFolder temp("morvasync-setup-filter");
  const std::string project = temp.Path() + "/Project";
  CreateProjectTables(project);
  {
    // The scope closes the writer's session before the projects are opened.
    TProjectWriter writer(project);
    for (int32_t fid = 1; fid <= 5; ++fid) {
      // FIDs 1, 3 and 5 give ZID 2, while FIDs 2 and 4 give ZID 1, so the filter "ZID=1" passes
      // two of the five records.
      writer.Add("ZFLDDEF", {{"ZID", fid % 2 + 1}, {"FID", fid}, {"NAME", "Item"}});
    }
  }
  TSyncProjects projects;
  projects.Open(project, project);
  strata::TStrataTable& table = projects.StrataTable1;

  projects.SetupTable(table, TSide::Source, "ZFLDDEF", {}, {.Text = "ZID=1", .Filtered = true});
  EXPECT_EQ(2, table.RecordCount());
  EXPECT_EQ(1, table.FieldByName("ZID").AsInteger());

  projects.SetupTable(table, TSide::Source, "ZFLDDEF");
  EXPECT_EQ(5, table.RecordCount());

  try {
    projects.SetupTable(table, TSide::Source, "ZFLDDEF", {}, {.Text = "ZID", .Filtered = true});
    ADD_FAILURE() << "a filter that is not boolean was accepted";
  } catch (const strata::EStrataEngineError& error) {
    EXPECT_EQ(strata::STRATA_INVALIDFILTER, error.ErrorCode);
  }
  // The rejected filter leaves the component inactive rather than open without a filter.
  EXPECT_FALSE(table.GetActive());
}

}  // namespace
}  // namespace morvasync
