/*
 * Drives one command-line synchronization run. The arguments pass through the same project checks
 * and option setters the window uses to build a TSyncSetup. That setup yields a TRunChoice, which
 * ConfirmRun must accept before TProjectSynchronizer::Run gets a TTerminalRunView. One
 * TTerminalPrompts object serves the project checks, the confirmation, the view and most failures,
 * so those messages reach standard error in one format. The exit status separates usage problems,
 * thrown failures, aborts by signal and success.
 */
#include "app/cli/SyncCommand.h"

#include <filesystem>
#include <optional>

#include "app/ProjectFolder.h"
#include "app/ProjectSynchronizer.h"
#include "app/RunConfirmation.h"
#include "app/SyncSetup.h"
#include "app/cli/AbortSignal.h"
#include "app/cli/DifferenceListing.h"
#include "app/cli/TerminalPrompts.h"
#include "app/cli/TerminalRunView.h"

namespace morvasync::cli {
namespace {

constexpr const char* kProgramPrefix = "morvasync-cli: ";

// Paths as given, made absolute (the run may change the current folder).
std::string Absolute(const std::string& path) {
  // An empty path stays empty so callers can still test for "not given". Otherwise ".." parts are
  // folded away, e.g. "a/../b" with the current folder /home/x becomes /home/x/b.
  if (path.empty()) return path;
  return std::filesystem::absolute(path).lexically_normal().string();
}

// The project checks of the window's "..." buttons; false after showing
// the failure.
bool ChooseProjects(const TSyncArguments& arguments, TSyncSetup& setup, IUserPrompts& prompts) {
  // Source is checked before Target. Because the loop returns on the first failure, only the
  // Source's message is shown when both are wrong.
  const struct {
    TProjectSide Side;
    std::string Folder;
  } sides[] = {{TProjectSide::Source, Absolute(arguments.Source)},
               {TProjectSide::Target, Absolute(arguments.Target)}};
  for (const auto& side : sides) {
    // A side not given stays unchosen: the run's first checks say so.
    if (side.Folder.empty()) continue;
    const TProjectCheck check = setup.ChooseProject(side.Side, side.Folder);
    if (check != TProjectCheck::Ok) {
      prompts.ErrorMsg(ProjectCheckMessage(check, side.Side == TProjectSide::Source));
      return false;
    }
  }
  return true;
}

// Shows a failure the way the window's general error handler does.
int Failed(IUserPrompts& prompts, const std::exception& error) {
  prompts.ErrorMsg(error.what());
  return kExitFailed;
}

}  // namespace

int RunSyncCommand(const TSyncArguments& arguments, const TConsole& console) {
  // With no terminal on standard input nothing can be asked, so every question is answered Yes/OK
  // as if --yes were given.
  const bool answer_yes = arguments.Yes || !console.InIsTerminal;
  // A report-only run passes here without --yes; only an update, which changes the Target, needs
  // an explicit --yes when questions cannot be asked.
  if (arguments.Update && !arguments.Yes && !console.InIsTerminal) {
    console.Err << kProgramPrefix
                << "refusing to update without --yes: standard input is not a terminal, so the "
                   "questions before an update cannot be asked"
                << std::endl;
    return kExitUsage;
  }
  TTerminalPrompts prompts(console.In, console.Err,
                           {.Ask = !answer_yes, .ClearLine = console.ErrIsTerminal});
  TSyncSetup setup;
  if (!ChooseProjects(arguments, setup, prompts)) return kExitUsage;
  setup.SetOptions(arguments.Options);
  setup.SetReportOnly(!arguments.Update);

  TProjectSynchronizer synchronizer;
  // The sessions close however the command ends.
  struct TCloseSessions {
    TProjectSynchronizer& Synchronizer;
    ~TCloseSessions() {
      try {
        Synchronizer.CloseSessions();
      } catch (const std::exception&) {
        // The run's own outcome is what the command reports.
      }
    }
  } close{synchronizer};

  // The selection needs the Source's tops loaded first. With no Source name it is skipped
  // entirely.
  if (arguments.SelectedTops && !setup.Name(TProjectSide::Source).empty()) {
    try {
      setup.LoadTops(synchronizer);
    } catch (const std::exception& error) {
      return Failed(prompts, error);
    }
    // The same TTopsList is handed to the view below, which answers TopIsSelected from it during
    // the run.
    setup.Tops().SetSelection(*arguments.SelectedTops);
    setup.Tops().SetOnlySelected(true);
  }

  TRunChoice choice = setup.Choice();
  choice.Backup = !arguments.NoBackup;
  choice.BackupParent = Absolute(arguments.Backup);
  // A refused confirmation counts as an abort only when a signal caused it; a No typed at a
  // question gives kExitUsage.
  if (!ConfirmRun(choice, prompts)) return AbortSignalled() ? kExitAborted : kExitUsage;

  std::optional<TDifferenceListing> listing;
  try {
    // The listing file is opened before the run starts, so a bad --json path fails with the
    // program prefix and kExitFailed without running.
    if (!arguments.Json.empty()) listing.emplace(Absolute(arguments.Json));
  } catch (const std::exception& error) {
    console.Err << kProgramPrefix << error.what() << std::endl;
    return kExitFailed;
  }
  try {
    // The listing pointer stays valid because `listing` outlives the view. Progress is drawn only
    // on a terminal standard error.
    TTerminalRunView view(choice, setup.Tops(), prompts, Absolute(arguments.Report),
                          {.Notes = console.Out,
                           .Progress = console.ErrIsTerminal ? &console.Err : nullptr,
                           .Listing = listing ? &*listing : nullptr});
    synchronizer.Run(choice, view);
    return view.AbortRequested() ? kExitAborted : kExitOk;
  } catch (const std::exception& error) {
    return Failed(prompts, error);
  }
}

}  // namespace morvasync::cli
