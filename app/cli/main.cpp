// morvasync-cli: the synchronization without a display, demo projects and
// the restore of a backup taken before an update. Run with --help.
#include <exception>
#include <string>
#include <vector>

#include "app/cli/AbortSignal.h"
#include "app/cli/CliArguments.h"
#include "app/cli/Console.h"
#include "app/cli/RestoreCommand.h"
#include "app/cli/SyncCommand.h"
#include "app/demo/DemoProjects.h"

namespace {

using namespace morvasync::cli;

constexpr const char* kProgramPrefix = "morvasync-cli: ";

int RunDemoCommand(const TCliArguments& arguments, const TConsole& console) {
  try {
    morvasync::demo::WriteDemoProjects(arguments.Folder, {.Wells = arguments.Wells});
  } catch (const std::exception& error) {
    console.Err << kProgramPrefix << error.what() << std::endl;
    return kExitFailed;
  }
  console.Out << "Demo projects written to " << arguments.Folder << "/"
              << morvasync::demo::kDemoSourceFolder << " and " << arguments.Folder << "/"
              << morvasync::demo::kDemoTargetFolder << std::endl;
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // Installed first, so that a signal at any moment of a run aborts it the
  // cooperative way.
  InstallAbortHandlers();
  const TConsole console = ProcessConsole();
  TCliArguments arguments;
  try {
    arguments = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const EUsageError& error) {
    console.Err << kProgramPrefix << error.what() << "\n\n" << UsageText();
    return kExitUsage;
  }
  switch (arguments.Command) {
    case TCliCommand::Help:
      console.Out << UsageText();
      return kExitOk;
    case TCliCommand::Sync:
      return RunSyncCommand(arguments.Sync, console);
    case TCliCommand::Demo:
      return RunDemoCommand(arguments, console);
    case TCliCommand::Restore:
      return RunRestoreCommand(arguments.Folder, arguments.Target, console);
  }
  return kExitUsage;
}
