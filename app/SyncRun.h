// TSyncRun: the state one run shares between its steps: the host view, the
// report, the opened projects, the additions made so far, the change count
// of the running step and the Source well number of the record in hand.
// Also the report's section frame and the per-record abort test that every
// step uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/ItemList.h"
#include "app/SyncDifference.h"
#include "app/SyncProjects.h"
#include "app/SyncReport.h"
#include "app/Synchronizer.h"

namespace morvasync {

class TSyncRun {
 public:
  TSyncRun(ISyncRunView& view, TSyncReport& report, TSyncProjects& projects, TItemList& items)
      : View(view), Report(report), Projects(projects), Items(items) {}

  // Read at each decision, never once for the whole run.
  bool ReportOnly() const { return View.ReportOnly(); }
  TSyncOptions Options() const { return View.Options(); }

  // An empty line, the banner with the tag, and the title.
  void BeginSection(std::string_view tag, std::string_view title);
  // "Source Contains %d Records" and an empty line; the progress range.
  void SourceContains(int32_t count);
  // The same for the steps that do not print the count: an empty line and
  // the progress range.
  void BeginDetails(int32_t count);
  // An empty line and the closing count line.
  void EndSection(std::string_view closing_line);

  // Writes a detail line of the running section and hands its difference,
  // stamped with the section's tag, to the view.
  void ReportDifference(const std::string& line, TSyncDifference difference);

  // The test at the top of each Source record: lets pending input run,
  // false when the user asked to abort, else advances the progress bar.
  bool NextRecord();

  ISyncRunView& View;
  TSyncReport& Report;
  TSyncProjects& Projects;
  TItemList& Items;
  int32_t ChangeCount = 0;
  int32_t CurrentWSN = 0;

 private:
  std::string section_tag_;
};

// Ends the edit of `table` without writing when it is left by an error,
// so that the error path never posts half a record.
class TEditScope {
 public:
  explicit TEditScope(strata::TStrataTable& table) : table_(table) {}
  ~TEditScope();
  TEditScope(const TEditScope&) = delete;
  TEditScope& operator=(const TEditScope&) = delete;
  // Cancel in report-only mode, else Post.
  void Finish(bool report_only);

 private:
  strata::TStrataTable& table_;
};

}  // namespace morvasync
