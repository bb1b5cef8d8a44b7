// `morvasync-cli sync`: the window's run without a display. The project
// checks, the questions and the run itself are the window's; only the
// host differs (TTerminalPrompts, TTerminalRunView).
#pragma once

#include "app/cli/CliArguments.h"
#include "app/cli/Console.h"

namespace morvasync::cli {

// Returns the exit status (kExitOk, kExitFailed, kExitUsage, kExitAborted).
int RunSyncCommand(const TSyncArguments& arguments, const TConsole& console);

}  // namespace morvasync::cli
