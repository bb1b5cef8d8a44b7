// TSyncDifference: one difference a run reports, in a form a program can
// read (the report has it as a text line). Every detail line of the report
// goes through TSyncRun::ReportDifference together with its difference, so
// the report and any structured listing of the run describe the same
// differences.
#pragma once

#include <cstdint>
#include <string>

namespace morvasync {

// What the run did (or, in report-only mode, would do) with a difference.
enum class TDifferenceAction : uint8_t {
  Updated,        // a Target value was (would be) replaced by the Source value
  Added,          // a Target record or item was (would be) added
  SkippedLocked,  // the Target value is locked against changes
  SkippedOlder,   // the Source record is not newer than the Target record
};

struct TSyncDifference {
  // The section tag of the step that found it ("WELL", "LOCAT", ...); filled
  // in by TSyncRun from the running section.
  std::string Step;
  int32_t SourceWSN = 0;
  int32_t TargetWSN = 0;
  std::string UWI;
  // The field name, or the item's label for item values.
  std::string Name;
  std::string OldValue;
  std::string NewValue;
  TDifferenceAction Action = TDifferenceAction::Updated;
};

}  // namespace morvasync
