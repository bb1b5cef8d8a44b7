/*
 * Reads a backup folder into its tables and writes those tables back into a project's table
 * folder. BackupContents first checks the folder against its manifest, then groups each data file
 * with its index file and any BLOB file, and sorts the tables by name. RestoreTables takes that
 * list and opens every backup file and every project file before it copies anything. It then
 * copies in the order the files were opened. The replacements vector holds every handle until
 * RestoreTables returns.
 */
#include "app/TableRestore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "app/BackupManifest.h"
#include "app/FileCopy.h"
#include "engine/base/PathText.h"

namespace morvasync {
namespace {

namespace fs = std::filesystem;

// A file of the backup and the project file it replaces, held open.
struct TReplacement {
  // The resolved project path. It is passed to CopyFileContents and returned among the written
  // paths.
  std::string Target;
  TOsFileHandle From;
  TOsFileHandle To;
};

}  // namespace

std::vector<TBackupTable> BackupContents(const std::string& backup_folder) {
  std::error_code ec;
  if (!fs::is_directory(backup_folder, ec)) {
    throw std::runtime_error("No backup folder " + backup_folder);
  }
  // A copy cut short must never pass for a backup: the folder holds exactly
  // the files its manifest lists, with their sizes.
  std::vector<std::string> files;
  // The manifest is kept out of the list, because CheckBackupComplete compares the other files
  // against what the manifest lists.
  for (const fs::directory_entry& entry : fs::directory_iterator(backup_folder, ec)) {
    if (entry.path().filename() != kBackupManifestName) files.push_back(entry.path().string());
  }
  // With an error_code, a failed open leaves the iterator at its end, so the loop does nothing and
  // the failure shows only here.
  if (ec) {
    throw std::runtime_error("Cannot read the backup folder " + backup_folder + ": " +
                             ec.message());
  }
  CheckBackupComplete(backup_folder, files);
  std::vector<TBackupTable> tables;
  for (const fs::directory_entry& entry : fs::directory_iterator(backup_folder, ec)) {
    const std::string name = entry.path().filename().string();
    // Only data files start a table. Index and BLOB files are found from the data file's stem, so
    // an index file with no data file beside it is never listed.
    if (!entry.is_regular_file() ||
        !strata::EndsWithIgnoringCase(name, strata::kDataFileExtension)) {
      continue;
    }
    const std::string stem = entry.path().stem().string();
    TBackupTable table{.Name = stem, .Files = {entry.path().string()}};
    const std::string base = (fs::path(backup_folder) / stem).string();
    const std::string index = strata::OsResolveFileName(base + strata::kIndexFileExtension);
    if (!strata::OsFileExists(index)) {
      throw std::runtime_error("The backup of table " + stem + " has no index file");
    }
    table.Files.push_back(index);
    const std::string blob = strata::OsResolveFileName(base + strata::kBlobFileExtension);
    // The BLOB file is optional: when it is missing, the table had none.
    if (strata::OsFileExists(blob)) table.Files.push_back(blob);
    tables.push_back(std::move(table));
  }
  if (ec)
    throw std::runtime_error("Cannot read the backup folder " + backup_folder + ": " +
                             ec.message());
  if (tables.empty()) throw std::runtime_error("No tables in the backup folder " + backup_folder);
  // The directory order is unspecified, so the tables are sorted. The plain < is case-sensitive
  // byte order: "Wells" sorts before "items".
  std::sort(tables.begin(), tables.end(),
            [](const TBackupTable& a, const TBackupTable& b) { return a.Name < b.Name; });
  return tables;
}

std::vector<std::string> RestoreTables(const std::vector<TBackupTable>& tables,
                                       const std::string& db_folder) {
  // First open everything: the backup's files for reading and every project
  // file exclusively, so that a table in use stops the restore before any
  // file is written.
  std::vector<TReplacement> replacements;
  for (const TBackupTable& table : tables) {
    for (const std::string& file : table.Files) {
      // The backup file's name is kept but placed in db_folder; for example <backup>/WELLS.DAT
      // becomes <db_folder>/WELLS.DAT, passed through OsResolveFileName.
      const std::string target =
          strata::OsResolveFileName((fs::path(db_folder) / fs::path(file).filename()).string());
      TOsFileHandle from = OpenForCopy(file, false);
      bool read_only = false;
      // When OsGetReadOnlyAttribute itself fails (a nonzero result), the file is not treated as
      // read-only, and the open below decides.
      if (strata::OsFileExists(target) && strata::OsGetReadOnlyAttribute(target, read_only) == 0 &&
          read_only) {
        throw std::runtime_error("Cannot write " + target +
                                 ": it is read-only; nothing was restored");
      }
      // A project file that is missing is created, so the restore also adds a table file the
      // project lacked.
      int32_t handle = strata::OsFileExists(target) ? strata::OsOpenFile(target, true, true)
                                                    : strata::OsCreateFile(target);
      // Only these two codes count as "in use". Any other negative code is reported with strerror
      // of the negated value; for example -ENOENT gives "No such file or directory".
      if (handle == -EACCES || handle == -EAGAIN) {
        throw std::runtime_error("The table " + table.Name +
                                 " is open in another program; nothing was restored");
      }
      if (handle < 0) {
        throw std::runtime_error("Cannot open " + target + ": " + std::strerror(-handle) +
                                 "; nothing was restored");
      }
      // A throw before this point only leaves behind the handles opened so far; no project file
      // has been written yet.
      replacements.push_back({target, std::move(from), TOsFileHandle(handle)});
    }
  }
  std::vector<std::string> written;
  // Copying starts only after every open has succeeded. A target joins `written` only after its
  // copy returns.
  for (const TReplacement& replacement : replacements) {
    CopyFileContents(replacement.From, replacement.To, replacement.Target);
    written.push_back(replacement.Target);
  }
  return written;
}

}  // namespace morvasync
