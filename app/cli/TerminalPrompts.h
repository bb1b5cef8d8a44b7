// The questions and messages of a run on a terminal: every message box is
// one line on standard error beginning with "morvasync: ", its carriage
// returns printed as blanks. A question is asked (answered on standard
// input) only when standard input is a terminal and --yes was not given;
// otherwise it is answered Yes/OK and the line shows the answer.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "app/UserPrompts.h"

namespace morvasync::cli {

// The prefix of every message-box line, and of no other output.
inline constexpr const char* kMessagePrefix = "morvasync: ";

// The message's text on one line: each carriage return and line feed
// becomes a blank.
std::string OneLine(const std::string& text);

struct TPromptMode {
  // Ask on the terminal (standard input is one and --yes was not given).
  bool Ask = false;
  // Standard error is a terminal that may hold a progress line to clear.
  bool ClearLine = false;
};

class TTerminalPrompts : public IUserPrompts {
 public:
  TTerminalPrompts(std::istream& in, std::ostream& err, TPromptMode mode)
      : in_(in), err_(err), mode_(mode) {}

  void ErrorMsg(const std::string& message) override;
  void WarningMsg(const std::string& message) override;
  bool GetYesNo(const std::string& heading, const std::string& message) override;
  bool GetOKCancel(const std::string& heading, const std::string& message) override;

 private:
  void Show(const std::string& text);
  bool Ask(const std::string& heading, const std::string& message, const char* yes, const char* no);

  std::istream& in_;
  std::ostream& err_;
  TPromptMode mode_;
};

}  // namespace morvasync::cli
