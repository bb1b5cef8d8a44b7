/*
 * Writes each run difference as one JSON line. Line builds an ordered object, so the keys keep
 * their insertion order, and it converts the text fields from the project code page to UTF-8.
 * Write appends the line, flushes it and checks the stream.
 */
#include "app/cli/DifferenceListing.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace morvasync::cli {
namespace {

// Language 0 of the project tables: Windows-1252.
constexpr uint16_t kProjectLanguage = 0;
constexpr uint16_t kProjectSortOrder = 0;

}  // namespace

// Any value outside the four named actions yields "unknown".
const char* ActionName(TDifferenceAction action) {
  switch (action) {
    case TDifferenceAction::Updated:
      return "updated";
    case TDifferenceAction::Added:
      return "added";
    case TDifferenceAction::SkippedLocked:
      return "skipped-locked";
    case TDifferenceAction::SkippedOlder:
      return "skipped-older";
  }
  return "unknown";
}

TDifferenceListing::TDifferenceListing(std::string path)
    : path_(std::move(path)), code_page_(kProjectLanguage, kProjectSortOrder) {
  // Binary mode makes each line end with a bare "\n" on every platform; truncation replaces any
  // earlier listing.
  file_.open(path_, std::ios::binary | std::ios::trunc);
  if (!file_.is_open()) throw std::runtime_error("Cannot create the listing " + path_);
}

std::string TDifferenceListing::Line(const TSyncDifference& difference) const {
  nlohmann::ordered_json object;
  object["step"] = code_page_.ToUtf8(difference.Step);
  object["source_wsn"] = difference.SourceWSN;
  object["target_wsn"] = difference.TargetWSN;
  object["uwi"] = code_page_.ToUtf8(difference.UWI);
  object["name"] = code_page_.ToUtf8(difference.Name);
  object["old"] = code_page_.ToUtf8(difference.OldValue);
  object["new"] = code_page_.ToUtf8(difference.NewValue);
  object["action"] = ActionName(difference.Action);
  return object.dump();
}

void TDifferenceListing::Write(const TSyncDifference& difference) {
  file_ << Line(difference) << '\n';
  // Flushed per line, so a run that stops later still leaves every earlier line in the file.
  file_.flush();
  if (!file_) throw std::runtime_error("Cannot write the listing " + path_);
}

}  // namespace morvasync::cli
