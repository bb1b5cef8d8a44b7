/*
 * Shows a synchronization run on the terminal. The view keeps a copy of the run choice and
 * forwards option and selection queries to it and to the tops list. Progress state (status text,
 * range, value and the last percent drawn) is redrawn as one line that is rewritten in place.
 * Notes first erase that line so they begin at the start of a clean line. Report folders are
 * created on demand, and a failure to create one throws std::runtime_error.
 */
#include "app/cli/TerminalRunView.h"

#include <filesystem>
#include <stdexcept>

#include "app/cli/AbortSignal.h"
#include "platform/SettingsFolder.h"

namespace morvasync::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kClearLine = "\r\033[K";
constexpr int kFullPercent = 100;

std::string CreatedFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // The is_directory test also fails when something other than a folder stands at the path, so any
  // outcome without a folder throws.
  if (ec || !fs::is_directory(folder)) {
    throw std::runtime_error("Unable to create the folder " + folder.string() +
                             (ec ? ": " + ec.message() : ""));
  }
  return folder.string();
}

}  // namespace

TTerminalRunView::TTerminalRunView(const TRunChoice& choice, const TTopsList& tops,
                                   IUserPrompts& prompts, std::string report_path, TOutputs outputs)
    : choice_(choice),
      tops_(tops),
      prompts_(prompts),
      report_path_(std::move(report_path)),
      outputs_(outputs) {}

bool TTerminalRunView::AbortRequested() const {
  return AbortSignalled();
}

void TTerminalRunView::SetStatus(const std::string& text) {
  status_ = text;
  DrawProgress(true);
}

void TTerminalRunView::SetProgressRange(int minimum, int maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
  value_ = minimum;
  DrawProgress(true);
}

void TTerminalRunView::SetProgress(int value) {
  value_ = value;
  DrawProgress(false);
}

void TTerminalRunView::StepProgress() {
  // Stops at the maximum, so extra steps never draw more than 100%.
  if (value_ < maximum_) ++value_;
  DrawProgress(false);
}

void TTerminalRunView::DrawProgress(bool force) {
  if (outputs_.Progress == nullptr) return;
  const int span = maximum_ - minimum_;
  // An integer percent of the way from minimum to maximum. For example, the range 10..30 at value
  // 15 gives 5*100/20 = 25. An empty or inverted range shows 0.
  const int percent = span > 0 ? (value_ - minimum_) * kFullPercent / span : 0;
  // Unforced draws happen only when the percent changes, so many small steps write at most one
  // line per point; status and range changes always redraw.
  if (!force && percent == drawn_percent_) return;
  drawn_percent_ = percent;
  *outputs_.Progress << kClearLine << status_ << (status_.empty() ? "" : " ") << percent << "%"
                     << std::flush;
}

void TTerminalRunView::ClearProgress() {
  // A drawn_percent_ of -1 means no progress line is showing, so a clear is written only after a
  // draw, and the next draw after it always writes.
  if (outputs_.Progress == nullptr || drawn_percent_ < 0) return;
  *outputs_.Progress << kClearLine << std::flush;
  drawn_percent_ = -1;
}

std::string TTerminalRunView::ReportFolder() {
  return CreatedFolder(strata::SettingsFolder());
}

std::string TTerminalRunView::ReportPath() {
  // With no --report path given, the base view chooses the path.
  if (report_path_.empty()) return ISyncRunView::ReportPath();
  // Only the parent folder is created; the report path was made absolute before the run, so its
  // parent is a real folder name.
  CreatedFolder(fs::path(report_path_).parent_path());
  return report_path_;
}

void TTerminalRunView::EditReport(const std::string& path) {
  ClearProgress();
  outputs_.Notes << "Report written to " << path << std::endl;
}

void TTerminalRunView::NoteDifference(const TSyncDifference& difference) {
  if (outputs_.Listing != nullptr) outputs_.Listing->Write(difference);
}

void TTerminalRunView::NoteBackup(const std::string& folder) {
  ClearProgress();
  outputs_.Notes << "Target tables backed up to " << folder << std::endl;
}

}  // namespace morvasync::cli
