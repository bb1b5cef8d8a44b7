#include "app/TableBackup.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "app/BackupManifest.h"
#include "app/FileCopy.h"
#include "engine/DataDirectory.h"
#include "engine/DataSession.h"
#include "engine/DataTable.h"
#include "engine/base/PathText.h"
#include "engine/base/ScopeGuard.h"

namespace morvasync {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBackupDatabaseName = "MorvaSyncBackup";
constexpr const char* kStampFormat = "%Y%m%d-%H%M%S";
constexpr size_t kStampCapacity = 32;
// Backups started within the same second get a numbered suffix; beyond this
// many something else is wrong.
constexpr int kMaxSameSecondBackups = 1000;

std::string TimeStamp(int64_t now) {
  const std::time_t time = static_cast<std::time_t>(now);
  std::tm local{};
  localtime_r(&time, &local);
  char text[kStampCapacity] = {};
  std::strftime(text, sizeof text, kStampFormat, &local);
  return text;
}

std::string ProjectLabel(const std::string& project_folder) {
  fs::path path(project_folder);
  if (!path.has_filename()) path = path.parent_path();
  const std::string name = path.filename().string();
  return name.empty() ? "project" : name;
}

// Creates a folder that did not exist before.
std::string NewBackupFolder(const std::string& parent, const std::string& base) {
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec)
    throw std::runtime_error("Cannot create the backup folder " + parent + ": " + ec.message());
  for (int n = 1; n <= kMaxSameSecondBackups; ++n) {
    const fs::path folder = fs::path(parent) / (n == 1 ? base : base + "-" + std::to_string(n));
    if (fs::create_directory(folder, ec)) return folder.string();
    if (ec) {
      throw std::runtime_error("Cannot create the backup folder " + folder.string() + ": " +
                               ec.message());
    }
  }
  throw std::runtime_error("Cannot create a new backup folder in " + parent);
}

// One table of the backup, open and read-locked for as long as the object
// lives, so that no writer changes it while its files are copied.
class TReadLockedTable {
 public:
  TReadLockedTable(strata::TDataDirectory& directory, const std::string& name)
      : directory_(directory) {
    strata::TSharedTable* shared = nullptr;
    const int32_t result = directory.OpenSharedTable(name, {}, shared);
    if (result != 0) {
      strata::RaiseEngineError(static_cast<strata::TEngineErrorCode>(-result),
                               {.DatabaseName = directory.GetDirectoryPath(), .TableName = name});
    }
    table_ = dynamic_cast<strata::TDataTable*>(shared);
    if (table_ == nullptr) {
      directory.CloseSharedTable(shared, false);
      throw std::runtime_error("Cannot back up the table " + name);
    }
    strata::TOnFailure close([&] { directory_.CloseSharedTable(table_, false); });
    table_->ReadLockTable();
  }
  ~TReadLockedTable() {
    try {
      if (table_->IsReadLocked()) table_->ReadUnlockTable();
    } catch (const std::exception&) {
      // Closing the table releases what is left.
    }
    directory_.CloseSharedTable(table_, false);
  }
  TReadLockedTable(const TReadLockedTable&) = delete;
  TReadLockedTable& operator=(const TReadLockedTable&) = delete;

  // Copies the table's data, index and BLOB file into `folder`; adds the
  // names of the copies to `copied`.
  void CopyFiles(const std::string& folder, std::vector<std::string>& copied) const {
    for (const char* extension :
         {strata::kDataFileExtension, strata::kIndexFileExtension, strata::kBlobFileExtension}) {
      const std::string file = strata::OsResolveFileName(table_->TableFileName(extension));
      // Only tables with BLOB fields have a BLOB file.
      if (!strata::OsFileExists(file) && extension == strata::kBlobFileExtension) continue;
      const std::string name = fs::path(file).filename().string();
      CopyToNewFile(file, (fs::path(folder) / name).string());
      copied.push_back(name);
    }
  }

 private:
  strata::TDataDirectory& directory_;
  strata::TDataTable* table_ = nullptr;
};

}  // namespace

std::vector<std::string> TablesChangedBy(const TSyncOptions& options) {
  std::vector<std::string> tables;
  const auto add = [&](std::initializer_list<const char*> names) {
    for (const char* name : names) {
      if (std::find(tables.begin(), tables.end(), name) == tables.end()) tables.push_back(name);
    }
  };
  // Item definitions and values: the new-item steps append both.
  if (options.Well) add({"WELL"});
  if (options.WellZone) add({"ZFLDDEF", "ZDATA"});
  if (options.Loc) add({"LOCAT"});
  if (options.AddTops) add({"ZFLDDEF", "ZDATA"});
  if (options.UpdateTops) add({"ZDATA"});
  if (options.Zones) add({"ZONEDEF"});
  if (options.NewZoneItems) add({"ZFLDDEF", "ZDATA"});
  if (options.ZoneItems) add({"ZDATA"});
  return tables;
}

std::string BackupTables(const std::string& db_folder, const std::vector<std::string>& tables,
                         const std::string& parent, const std::string& project_folder,
                         int64_t now) {
  const std::string folder =
      NewBackupFolder(parent, ProjectLabel(project_folder) + "-" + TimeStamp(now));
  strata::TOnFailure remove([&] {
    std::error_code ec;
    fs::remove_all(folder, ec);
  });
  strata::TDataSession session;
  strata::TDataDirectory& directory = session.OpenDataDirectory(kBackupDatabaseName, db_folder);
  struct TCloseDirectory {
    strata::TDataSession& Session;
    strata::TDataDirectory* Directory;
    ~TCloseDirectory() { Session.CloseDataDirectory(Directory); }
  } close{session, &directory};
  // Every table is locked before the first copy starts, so the copies also
  // agree with each other (item definitions with their values).
  std::vector<std::unique_ptr<TReadLockedTable>> locked;
  for (const std::string& table : tables) {
    locked.push_back(std::make_unique<TReadLockedTable>(directory, table));
  }
  std::vector<std::string> copied;
  for (const auto& table : locked) table->CopyFiles(folder, copied);
  // Written last: only a folder with its manifest is a backup to restore.
  WriteBackupManifest(folder, copied);
  return folder;
}

}  // namespace morvasync
