/*
 * Restores a Target project's tables from a backup folder. RunRestoreCommand first checks the
 * project folder, then verifies every backed-up table before anything is copied. RestoreTables
 * copies the tables into the project's database folder. Each restored file is then compared byte
 * for byte with its backup, and each restored table is verified again. Every error is printed on
 * standard error with the program prefix and gives exit status 1.
 */
#include "app/cli/RestoreCommand.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "app/ProjectFolder.h"
#include "app/TableRestore.h"
#include "app/cli/CliArguments.h"
#include "platform/OsFile.h"
#include "tools/lib/TablePath.h"
#include "tools/lib/TableVerifier.h"
#include "tools/lib/ToolTable.h"

namespace morvasync::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProgramPrefix = "morvasync-cli: ";

// Reads the whole file into a string and raises when the file cannot be opened.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The table verifier's findings for the table whose data file is given.
std::vector<std::string> TableProblems(const std::string& data_file, const std::string& name) {
  strata::tool::TTablePath path;
  // A path that cannot be resolved gives one problem line instead of an exception.
  if (!strata::tool::ResolveTablePath(data_file, path)) return {"cannot find the table " + name};
  strata::tool::TToolTable opened(path);
  opened.Open("");
  std::vector<std::string> problems;
  for (const auto& problem : strata::tool::TTableVerifier(opened).Run()) {
    problems.push_back(name + ": " + problem.Text());
  }
  return problems;
}

// The problems found with one restored table; empty when it is sound.
std::vector<std::string> VerifyRestored(const TBackupTable& table, const std::string& db_folder) {
  std::vector<std::string> problems;
  for (const std::string& file : table.Files) {
    // Each backup file is paired with the file of the same name in the database folder, whatever
    // folder the backup held it in.
    const std::string restored =
        strata::OsResolveFileName((fs::path(db_folder) / fs::path(file).filename()).string());
    if (FileBytes(restored) != FileBytes(file)) {
      problems.push_back(restored + " differs from its backup");
    }
  }
  // The table is opened through its first file in the database folder, so the restored copy is
  // what gets verified.
  const std::vector<std::string> found = TableProblems(
      (fs::path(db_folder) / fs::path(table.Files.front()).filename()).string(), table.Name);
  problems.insert(problems.end(), found.begin(), found.end());
  return problems;
}

}  // namespace

int RunRestoreCommand(const std::string& backup_folder, const std::string& target_project,
                      const TConsole& console) {
  try {
    TProjectIni ini;
    // Made absolute and normalised, so a relative or "a/../b" target names the same folder for the
    // check and the copy.
    const std::string project = fs::absolute(target_project).lexically_normal().string();
    const TProjectCheck check = CheckProjectFolder(project, ini);
    if (check != TProjectCheck::Ok) throw std::runtime_error(ProjectCheckMessage(check, false));
    const std::string db_folder = ProjectDbFolder(project);
    const std::vector<TBackupTable> tables = BackupContents(backup_folder);
    // A damaged backup would replace the Target's tables with damaged ones.
    for (const TBackupTable& table : tables) {
      const std::vector<std::string> problems = TableProblems(table.Files.front(), table.Name);
      if (problems.empty()) continue;
      for (const std::string& problem : problems) {
        console.Err << kProgramPrefix << "backup " << problem << std::endl;
      }
      throw std::runtime_error("The backup of table " + table.Name +
                               " is damaged; nothing was restored");
    }
    for (const std::string& file : RestoreTables(tables, db_folder)) {
      console.Out << "Restored " << file << std::endl;
    }
    // Every restored table is checked and every problem printed before the exit status is chosen;
    // the loop does not stop at the first problem.
    bool sound = true;
    for (const TBackupTable& table : tables) {
      for (const std::string& problem : VerifyRestored(table, db_folder)) {
        console.Err << kProgramPrefix << problem << std::endl;
        sound = false;
      }
    }
    if (!sound) return kExitFailed;
    console.Out << "Verified " << tables.size() << " restored table(s)" << std::endl;
    return kExitOk;
  } catch (const std::exception& error) {
    console.Err << kProgramPrefix << error.what() << std::endl;
    return kExitFailed;
  }
}

}  // namespace morvasync::cli
