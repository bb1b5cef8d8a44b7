/*
 * Implements the dialog before a run. ConfirmRun checks the choice and takes the user through
 * prompts whose texts RunHeading and RunSummary build. It returns at the first refusal, so later
 * prompts are never shown.
 */
#include "app/RunConfirmation.h"

namespace morvasync {

std::string RunHeading(bool report_only) {
  return report_only ? "Ready to Generate Report" : "Ready to Update Target Project";
}

std::string RunSummary(const TRunChoice& choice) {
  // Carriage returns alone separate the lines of a message box text.
  std::string text = "Target Project : \r";
  text += choice.TargetPath;
  text += "\r\r  will be updated with data from\r\rSource Project : \r";
  text += choice.SourcePath;
  text += "\r\r";
  text += OperationsText(choice.Options);
  return text;
}

bool ConfirmRun(const TRunChoice& choice, IUserPrompts& prompts) {
  if (choice.SourceName.empty()) {
    prompts.ErrorMsg("Select Source Project");
    return false;
  }
  if (choice.TargetName.empty()) {
    prompts.ErrorMsg("Select Target Project");
    return false;
  }
  // The names are compared as whole "ProjectName=" lines, byte for byte, so a difference in letter
  // case alone also asks for confirmation.
  if (choice.SourceName != choice.TargetName &&
      !prompts.GetYesNo("Different Source and Target Names",
                        "The source and target project names are different.\r"
                        "Do you still want to synchronize these projects?")) {
    return false;
  }
  // The operations text is empty exactly when no option is set, so the same function drives both
  // this check and the summary.
  if (OperationsText(choice.Options).empty()) {
    prompts.ErrorMsg("Nothing Selected To Update");
    return false;
  }
  const std::string heading = RunHeading(choice.ReportOnly);
  if (!choice.ReportOnly && !prompts.GetYesNo(heading, "Are You Sure?")) return false;
  return prompts.GetOKCancel(heading, RunSummary(choice));
}

}  // namespace morvasync
