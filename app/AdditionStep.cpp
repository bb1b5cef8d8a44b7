/*
 * Runs the frame shared by the definition-adding steps. It resets the change count, opens the
 * Source and Target copies of one table with the step's indexes, and passes each Source record to
 * the caller's callback until NextRecord refuses. It then closes both tables and writes the
 * closing count line.
 */
#include "app/AdditionStep.h"

#include "app/ReportLines.h"

namespace morvasync {

void RunAdditionStep(TSyncRun& run, const TAdditionStepTexts& texts,
                     const std::function<void()>& each_record) {
  TSyncProjects& projects = run.Projects;
  strata::TStrataTable& source = projects.StrataTable1;
  // The closing line reports whatever ChangeCount reaches during the walk, so it must start at
  // zero here.
  run.ChangeCount = 0;
  run.View.SetStatus(texts.Status);
  projects.SetupTable(source, TSide::Source, texts.Table, texts.SourceIndex, texts.SourceFilter);
  projects.SetupTable(projects.StrataTable2, TSide::Target, texts.Table, texts.TargetIndex);
  run.BeginSection(texts.Tag, texts.Title);
  run.BeginDetails(source.RecordCount());
  for (source.First(); !source.GetEOF(); source.Next()) {
    if (!run.NextRecord()) break;
    each_record();
  }

  source.Close();
  projects.StrataTable2.Close();
  run.View.SetStatus("");
  run.EndSection(CountText(run.ChangeCount) + " " + texts.Closing);
}

}  // namespace morvasync
