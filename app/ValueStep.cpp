/*
 * Runs one value step from its texts: opens the four work tables, walks the filtered Source value
 * records and calls the callback on each one, then closes the tables and writes the section's
 * count line. The callback reads the current record of StrataTable1 and adds its changes to
 * run.ChangeCount, which is reset to 0 here first.
 */
#include "app/ValueStep.h"

#include "app/ItemDefinitions.h"
#include "app/ReportLines.h"

namespace morvasync {

void RunValueStep(TSyncRun& run, const TValueStepTexts& texts,
                  const std::function<void()>& each_record) {
  TSyncProjects& projects = run.Projects;
  strata::TStrataTable& source = projects.StrataTable1;
  run.View.SetStatus(texts.OpeningStatus);
  run.ChangeCount = 0;
  run.View.ProcessMessages();
  projects.SetupTable(source, TSide::Source, kValueTable, {},
                      {.Text = texts.SourceFilter, .Filtered = true});
  projects.SetupTable(projects.StrataTable2, TSide::Target, kValueTable);
  projects.SetupTable(projects.StrataTable3, TSide::Source, kItemDefinitionTable, kItemOrderIndex);
  projects.SetupTable(projects.StrataTable4, TSide::Target, kItemDefinitionTable, kItemOrderIndex);

  run.BeginSection(texts.Tag, texts.Title);
  const int32_t count = source.RecordCount();
  run.SourceContains(count);
  run.View.SetStatus(texts.UpdatingStatus + " (" + CountText(count) + " Records)");
  for (source.First(); !source.GetEOF(); source.Next()) {
    // A false NextRecord (the abort test) ends the walk early; the tables are still closed and the
    // section still ended below.
    if (!run.NextRecord()) break;
    each_record();
  }

  TSyncProjects::CloseFiltered(source);
  for (strata::TStrataTable* table :
       {&projects.StrataTable2, &projects.StrataTable3, &projects.StrataTable4}) {
    table->Close();
  }
  run.EndSection(CountText(run.ChangeCount) + " " + texts.Closing);
}

}  // namespace morvasync
