#include "app/FieldPrimitives.h"

#include <cmath>

#include "app/ReportLines.h"

namespace morvasync {

void UpdateTableString(TSyncRun& run, strata::TStrataTable& source, strata::TStrataTable& target,
                       std::string_view field_name, const std::string& uwi, int32_t wsn) {
  const std::string new_value = source.FieldByName(field_name).AsString();
  strata::TField& target_field = target.FieldByName(field_name);
  const std::string old_value = target_field.AsString();
  if (old_value == new_value) return;
  run.Report.Line(FieldChangeLine(wsn, uwi, field_name, old_value, new_value));
  if (!run.ReportOnly()) target_field.SetAsString(new_value);
}

void UpdateTableFloat(TSyncRun& run, strata::TStrataTable& source, strata::TStrataTable& target,
                      std::string_view field_name, const std::string& uwi, int32_t wsn) {
  const double new_value = source.FieldByName(field_name).AsFloat();
  strata::TField& target_field = target.FieldByName(field_name);
  const double old_value = target_field.AsFloat();
  if (old_value == new_value || std::isunordered(old_value, new_value)) return;
  run.Report.Line(FieldChangeLine(wsn, uwi, field_name, FmtZ(old_value), FmtZ(new_value)));
  if (!run.ReportOnly()) target_field.SetAsFloat(new_value);
}

}  // namespace morvasync
