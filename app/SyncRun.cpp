/*
 * Frames each report section, hands differences to the view tagged with the running section, and
 * tests for abort once per record. TEditScope ends a table edit with Post or Cancel.
 */
#include "app/SyncRun.h"

#include "app/ReportLines.h"

namespace morvasync {

void TSyncRun::BeginSection(std::string_view tag, std::string_view title) {
  section_tag_ = tag;
  Report.Line("");
  Report.Line(kSectionBanner + std::string(tag));
  Report.Line(title);
}

void TSyncRun::SourceContains(int32_t count) {
  View.SetProgressRange(0, count);
  Report.Line("Source Contains " + CountText(count) + " Records");
  Report.Line("");
}

void TSyncRun::BeginDetails(int32_t count) {
  View.SetProgressRange(0, count);
  Report.Line("");
}

void TSyncRun::EndSection(std::string_view closing_line) {
  Report.Line("");
  Report.Line(closing_line);
}

void TSyncRun::ReportDifference(const std::string& line, TSyncDifference difference) {
  Report.Line(line);
  difference.Step = section_tag_;
  View.NoteDifference(difference);
}

bool TSyncRun::NextRecord() {
  // Pending input runs first, so an Abort click since the last record is seen now; on abort the
  // progress bar does not advance.
  View.ProcessMessages();
  if (View.AbortRequested()) return false;
  View.StepProgress();
  return true;
}

TEditScope::~TEditScope() {
  const strata::TDataSetState state = table_.GetState();
  if (state == strata::dsEdit || state == strata::dsInsert) table_.Cancel();
}

void TEditScope::Finish(bool report_only) {
  if (report_only) {
    table_.Cancel();
  } else {
    table_.Post();
  }
}

}  // namespace morvasync
