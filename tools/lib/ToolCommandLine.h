// The command line of strata-tool: `strata-tool COMMAND TABLE [options]`.
//
// RunStrataTool parses the arguments (without the program name), runs the
// command and answers the exit status: 0 success, 1 the command ran and
// failed (an engine error, printed with its full message, or problems found
// by verify), 2 wrong usage (the usage text goes to err). `--help` works on
// every command and prints to out.
//
// Commands are listed in one table with their options and a handler each;
// commands whose handler does not exist yet answer that they are not
// available (exit 1) after their arguments were checked, so adding one means
// writing its handler and pointing the table at it.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace strata::tool {

enum TToolExitCode : int { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

inline constexpr const char* kToolName = "strata-tool";

// The parsed arguments of one command.
struct TToolArguments {
  std::string Command;
  std::vector<std::string> Positionals;        // TABLE first
  std::map<std::string, std::string> Options;  // name without "--" -> value ("" for flags)

  bool Has(const std::string& name) const { return Options.count(name) != 0; }
  std::string Value(const std::string& name) const;
};

int RunStrataTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace strata::tool
