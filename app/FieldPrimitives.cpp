/*
 * Implements the sync steps' field comparisons as one template, UpdateField, which takes a value
 * kind (text, integer or float) supplying read, equality, display and write. UpdateField reads
 * both values and returns early when they match. Otherwise it fills in the difference, reports it,
 * and writes the Source value into the Target unless the run is report-only. The record and item
 * forms differ only in the difference's Name and their report line; the item forms label the line
 * with ItemLabel.
 */
#include "app/FieldPrimitives.h"

#include <cmath>
#include <utility>

#include "app/ReportLines.h"

namespace morvasync {

namespace {

// How one kind of value is read, compared, shown and written.
struct TTextValue {
  using T = std::string;
  static T Read(const strata::TField& field) { return field.AsString(); }
  static bool Same(const T& a, const T& b) { return a == b; }
  static std::string Show(const T& value) { return value; }
  static void Write(strata::TField& field, const T& value) { field.SetAsString(value); }
};

struct TIntegerValue {
  using T = int32_t;
  static T Read(const strata::TField& field) { return field.AsInteger(); }
  static bool Same(T a, T b) { return a == b; }
  static std::string Show(T value) { return CountText(value); }
  static void Write(strata::TField& field, T value) { field.SetAsInteger(value); }
};

struct TFloatValue {
  using T = double;
  static T Read(const strata::TField& field) { return field.AsFloat(); }
  // Values that cannot be ordered count as equal.
  static bool Same(T a, T b) { return a == b || std::isunordered(a, b); }
  static std::string Show(T value) { return FmtZ(value); }
  static void Write(strata::TField& field, T value) { field.SetAsFloat(value); }
};

// The primitive of every kind: `line` makes the report line from the two
// values as shown; `difference` names the record and the field or item.
template <typename TValue, typename TLine>
void UpdateField(TSyncRun& run, strata::TStrataTable& source, strata::TStrataTable& target,
                 std::string_view field_name, TSyncDifference difference, TLine line) {
  // The Target field reference is kept so that the same field object receives the write at the
  // end.
  const typename TValue::T new_value = TValue::Read(source.FieldByName(field_name));
  strata::TField& target_field = target.FieldByName(field_name);
  const typename TValue::T old_value = TValue::Read(target_field);
  // For floats a NaN on either side counts as a match through isunordered, so Target 3.5 against
  // Source NaN stays 3.5 with nothing reported.
  if (TValue::Same(old_value, new_value)) return;
  // The caller fills TargetWSN, UWI and Name; only SourceWSN comes from the run's current record.
  difference.SourceWSN = run.CurrentWSN;
  difference.OldValue = TValue::Show(old_value);
  difference.NewValue = TValue::Show(new_value);
  difference.Action = TDifferenceAction::Updated;
  // The line is built from the shown strings before difference is moved into ReportDifference on
  // the next line.
  const std::string text = line(difference.OldValue, difference.NewValue);
  run.ReportDifference(text, std::move(difference));
  // Report-only runs still report every difference but leave the Target field untouched.
  if (!run.ReportOnly()) TValue::Write(target_field, new_value);
}

template <typename TValue>
void UpdateRecordField(TSyncRun& run, strata::TStrataTable& source, strata::TStrataTable& target,
                       std::string_view field_name, const std::string& uwi, int32_t wsn) {
  // Name is the field name itself, so the difference points at the column.
  UpdateField<TValue>(run, source, target, field_name,
                      {.TargetWSN = wsn, .UWI = uwi, .Name = std::string(field_name)},
                      [&](const std::string& old_value, const std::string& new_value) {
                        return FieldChangeLine(wsn, uwi, field_name, old_value, new_value);
                      });
}

template <typename TValue>
void UpdateItemField(TSyncRun& run, strata::TStrataTable& source, strata::TStrataTable& target,
                     std::string_view field_name, const std::string& uwi, int32_t wsn,
                     std::string_view item_name, std::string_view source_code) {
  // The label is built once and shared by the difference's Name and the report line.
  const std::string label = ItemLabel(item_name, source_code);
  UpdateField<TValue>(run, source, target, field_name,
                      {.TargetWSN = wsn, .UWI = uwi, .Name = label},
                      [&](const std::string& old_value, const std::string& new_value) {
                        return ItemChangeLine(wsn, uwi, label, old_value, new_value);
                      });
}

// Only spaces are trimmed, not tabs. For "  ABC  " first is 2 and the last non-blank is 4, giving
// substr(2, 3) = "ABC"; empty or all-blank text gives an empty view.
std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

void UpdateTableString(TSyncRun& run, strata::TStrataTable& source, strata::TStrataTable& target,
                       std::string_view field_name, const std::string& uwi, int32_t wsn) {
  UpdateRecordField<TTextValue>(run, source, target, field_name, uwi, wsn);
}

void UpdateTableFloat(TSyncRun& run, strata::TStrataTable& source, strata::TStrataTable& target,
                      std::string_view field_name, const std::string& uwi, int32_t wsn) {
  UpdateRecordField<TFloatValue>(run, source, target, field_name, uwi, wsn);
}

std::string ItemLabel(std::string_view item_name, std::string_view source_code) {
  std::string label(TrimBlanks(item_name));
  // The code is tested trimmed but appended as it is: name " Gamma " with code " X " gives "Gamma
  // [ X ]", and code "   " gives just "Gamma".
  if (!TrimBlanks(source_code).empty()) {
    label += " [";
    label.append(source_code);
    label += "]";
  }
  return label;
}

void UpdateTableStringZ(TSyncRun& run, strata::TStrataTable& source, strata::TStrataTable& target,
                        std::string_view field_name, const std::string& uwi, int32_t wsn,
                        std::string_view item_name, std::string_view source_code) {
  UpdateItemField<TTextValue>(run, source, target, field_name, uwi, wsn, item_name, source_code);
}

void UpdateTableIntegerZ(TSyncRun& run, strata::TStrataTable& source, strata::TStrataTable& target,
                         std::string_view field_name, const std::string& uwi, int32_t wsn,
                         std::string_view item_name, std::string_view source_code) {
  UpdateItemField<TIntegerValue>(run, source, target, field_name, uwi, wsn, item_name, source_code);
}

void UpdateTableFloatZ(TSyncRun& run, strata::TStrataTable& source, strata::TStrataTable& target,
                       std::string_view field_name, const std::string& uwi, int32_t wsn,
                       std::string_view item_name, std::string_view source_code) {
  UpdateItemField<TFloatValue>(run, source, target, field_name, uwi, wsn, item_name, source_code);
}

}  // namespace morvasync
