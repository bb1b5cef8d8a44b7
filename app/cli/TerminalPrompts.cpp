#include "app/cli/TerminalPrompts.h"

#include <algorithm>
#include <cctype>

namespace morvasync::cli {
namespace {

// Moves to the start of the terminal line and erases it.
constexpr const char* kClearLine = "\r\033[K";

std::string Lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The word offered for yes (Yes or OK) or its first letter; "y" and "yes"
// also answer OK.
bool IsYes(const std::string& typed, const char* yes) {
  const std::string answer = Lowered(typed);
  const std::string word = Lowered(yes);
  return !answer.empty() &&
         (answer == word || answer == word.substr(0, 1) || answer == "y" || answer == "yes");
}

}  // namespace

std::string OneLine(const std::string& text) {
  std::string line = text;
  std::replace(line.begin(), line.end(), '\r', ' ');
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

void TTerminalPrompts::Show(const std::string& text) {
  if (mode_.ClearLine) err_ << kClearLine;
  err_ << kMessagePrefix << text;
}

void TTerminalPrompts::ErrorMsg(const std::string& message) {
  Show(OneLine(message));
  err_ << std::endl;
}

void TTerminalPrompts::WarningMsg(const std::string& message) {
  Show(OneLine(message));
  err_ << std::endl;
}

bool TTerminalPrompts::GetYesNo(const std::string& heading, const std::string& message) {
  return Ask(heading, message, "Yes", "No");
}

bool TTerminalPrompts::GetOKCancel(const std::string& heading, const std::string& message) {
  return Ask(heading, message, "OK", "Cancel");
}

bool TTerminalPrompts::Ask(const std::string& heading, const std::string& message, const char* yes,
                           const char* no) {
  Show(OneLine(heading) + ": " + OneLine(message));
  if (!mode_.Ask) {
    err_ << " [" << yes << "]" << std::endl;
    return true;
  }
  err_ << " [" << yes << "/" << no << "]? " << std::flush;
  std::string answer;
  // End of input or an interrupted read is a No.
  if (!std::getline(in_, answer)) {
    err_ << std::endl;
    in_.clear();
    return false;
  }
  return IsYes(answer, yes);
}

}  // namespace morvasync::cli
