#include "app/TableBackup.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <stdexcept>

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

// Copies the files of one table under its read lock.
void CopyTable(strata::TDataDirectory& directory, const std::string& name,
               const std::string& folder) {
  strata::TSharedTable* shared = nullptr;
  const int32_t result = directory.OpenSharedTable(name, {}, shared);
  if (result != 0) {
    strata::RaiseEngineError(static_cast<strata::TEngineErrorCode>(-result),
                             {.DatabaseName = directory.GetDirectoryPath(), .TableName = name});
  }
  struct TCloseTable {
    strata::TDataDirectory& Directory;
    strata::TSharedTable* Table;
    ~TCloseTable() { Directory.CloseSharedTable(Table, false); }
  } close{directory, shared};
  auto* table = dynamic_cast<strata::TDataTable*>(shared);
  if (table == nullptr) throw std::runtime_error("Cannot back up the table " + name);

  table->ReadLockTable();
  struct TUnlock {
    strata::TDataTable& Table;
    ~TUnlock() {
      try {
        if (Table.IsReadLocked()) Table.ReadUnlockTable();
      } catch (const std::exception&) {
        // The table's close releases what is left.
      }
    }
  } unlock{*table};
  for (const char* extension :
       {strata::kDataFileExtension, strata::kIndexFileExtension, strata::kBlobFileExtension}) {
    const std::string file = strata::OsResolveFileName(table->TableFileName(extension));
    // Only tables with BLOB fields have a BLOB file.
    if (!strata::OsFileExists(file) && extension == strata::kBlobFileExtension) continue;
    CopyToNewFile(file, (fs::path(folder) / fs::path(file).filename()).string());
  }
}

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
  for (const std::string& table : tables) CopyTable(directory, table, folder);
  return folder;
}

}  // namespace morvasync
