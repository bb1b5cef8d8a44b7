/*
 * Builds one Target item definition from the Source record that StrataTable1 stands on, copying
 * its fields one group at a time inside an edit scope.
 */
#include "app/NewItemDefinition.h"

#include "app/BlobCopy.h"
#include "app/FieldCopy.h"

namespace morvasync {

void AppendItemDefinition(TSyncRun& run, int32_t target_zone) {
  strata::TStrataTable& source = run.Projects.StrataTable1;
  strata::TStrataTable& target = run.Projects.StrataTable2;
  // The record is appended before the edit scope is made, so the scope covers every field set
  // below.
  target.Append();
  TEditScope append(target);
  target.FieldByName("ZID").SetAsInteger(target_zone);
  CopyText(source, target, {"NAME", "DESC", "SOURCE"});
  CopyOptionalText(source, target, "UNITS");
  CopyOptionalInteger(source, target, "NDEC");
  CopyFloat(source, target, {"ADDDATE", "CHGDATE"});
  CopyText(source, target, {"KIND"});
  // In report-only mode the remarks are not copied, since Finish then throws the record away.
  if (!run.ReportOnly()) AppendBlob(run.View.Prompts(), source, target, "REMARKS");
  append.Finish(run.ReportOnly());
}

}  // namespace morvasync
