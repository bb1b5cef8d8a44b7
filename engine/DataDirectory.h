// TDataDirectory: one directory of tables (or the in-memory store) as seen by
// one engine session.
//
// It owns the shared table objects of that directory so that every cursor of
// the session that opens the same table shares one table object, one set of
// file handles and one cache. Table objects are created through the
// session's TSharedTableFactory (engine/SharedTable.h) and freed here when
// their last user leaves.
//
// Invariants:
// - the directory path is empty (in-memory store opened without a path) or a
//   full path ending in "/";
// - the open count is at least 1 while the directory is in its session's list;
// - every table object in the list has a distinct (name without regard to
//   case, in-memory flag) pair and is in use (open count above 0) or held by
//   a transaction, except transiently inside OpenSharedTable.
//
// Table names are given as the cursor holds them: without directory and
// without the ".DAT" extension.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/SharedTable.h"
#include "engine/base/EngineError.h"

namespace strata {

class TDataSession;

// Flags a cursor passes to OpenSharedTable besides exclusive/in-memory/temporary.
enum TSharedTableOpenFlags : uint32_t {
  OPENTABLE_NONE = 0,
  // A clone of an exclusive cursor may share the exclusively opened object.
  OPENTABLE_EXCLUSIVE_OVERRIDE = 1,
};

// How OpenSharedTable opens a table object that is not yet in use.
struct TOpenTableOptions {
  bool InMemory = false;
  bool Exclusive = false;
  bool Temporary = false;
  uint32_t Flags = OPENTABLE_NONE;  // TSharedTableOpenFlags
};

class TDataDirectory {
 public:
  // The database name that selects the in-memory store.
  static constexpr std::string_view kMemoryDatabaseName = "Memory";
  // Names tried by MakeTemporaryTableName before it gives up.
  static constexpr int32_t kMaxTemporaryNameAttempts = 1000000;

  // Directories are created and freed by their session (OpenDataDirectory,
  // CloseDataDirectory).
  TDataDirectory(TDataSession& session, std::string database_name, std::string directory_path);
  // Rolls back an active transaction, then frees the table objects.
  ~TDataDirectory();
  TDataDirectory(const TDataDirectory&) = delete;
  TDataDirectory& operator=(const TDataDirectory&) = delete;

  TDataSession& GetSession() const { return session_; }
  const std::string& GetDatabaseName() const { return database_name_; }
  const std::string& GetDirectoryPath() const { return directory_path_; }
  int32_t GetOpenCount() const { return open_count_; }
  bool IsMemoryStore() const;
  // What engine errors report as DatabaseName: the directory path, or the
  // database name for remote and server sessions.
  std::string ErrorDatabaseName() const;

  // Server-side identity of the directory (remote sessions only).
  int32_t RemoteHandle = 0;
  // A transaction is active on this directory (SQL engine only): newly opened
  // table objects join it.
  bool InTransaction = false;

  // The shared table object for name, opened once more (its files open), in
  // table. Returns 0, or -STRATA_OSEACCES when the table is held exclusively
  // or an exclusive open meets a table in use. Failures of opening the files
  // of a new table object free that object and pass unchanged.
  int32_t OpenSharedTable(std::string_view name, const TOpenTableOptions& options,
                          TSharedTable*& table);
  // Releases one use of table; frees it when no user and no transaction holds
  // it. Returns 0, or -STRATA_OSENOENT when table is not one of this
  // directory's objects.
  int32_t CloseSharedTable(TSharedTable* table, bool discard);

  // Whether the table's data file exists: among the process's in-memory files
  // for an in-memory table, otherwise among the files open in the process and
  // then on disk.
  bool TableExists(std::string_view name, bool in_memory) const;
  // Deletes the table's files through a throw-away table object. Returns 0,
  // or -STRATA_OSEACCES when the table is open in this directory.
  int32_t DeleteTableFiles(std::string_view name, bool in_memory);
  // A table name ("<digits of the thread id><counter>.DAT") whose data file
  // does not exist in this directory.
  std::string MakeTemporaryTableName(bool in_memory = false) const;

  // The table object for (name, in-memory flag), or nullptr.
  TSharedTable* FindSharedTable(std::string_view name, bool in_memory) const;
  const std::vector<std::unique_ptr<TSharedTable>>& GetSharedTables() const { return tables_; }

 private:
  friend class TDataSession;

  std::unique_ptr<TSharedTable> CreateTableObject(const std::string& name);
  void RemoveTable(TSharedTable* table);

  TDataSession& session_;
  std::string database_name_;
  std::string directory_path_;
  std::vector<std::unique_ptr<TSharedTable>> tables_;
  int32_t open_count_ = 0;
};

}  // namespace strata
