// TSharedTable: what a data directory needs of the shared table objects it
// owns (the one in-memory representative of a physical table per directory).
//
// The data directory keeps its table list against this small interface; the
// shared table object (TDataTable) derives from it and plugs into the engine
// through a TSharedTableFactory (see SetSharedTableFactory below and
// TDataSession::SetTableFactory). Tests use a fake table through the same seam.
//
// Invariants: a table object belongs to exactly one data directory for its
// whole life and is identified there by its trimmed name (compared without
// regard to case) together with its in-memory flag; the directory alone
// creates and frees table objects.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace strata {

class TDataDirectory;

class TSharedTable {
 public:
  TSharedTable(TDataDirectory& directory, std::string name)
      : directory_(directory), name_(std::move(name)) {}
  virtual ~TSharedTable() = default;
  TSharedTable(const TSharedTable&) = delete;
  TSharedTable& operator=(const TSharedTable&) = delete;

  TDataDirectory& GetDirectory() const { return directory_; }
  // Table name without directory and without ".DAT".
  const std::string& GetTableName() const { return name_; }

  // Set by the directory before OpenFiles when the object is not in use.
  bool Exclusive = false;
  bool InMemory = false;
  bool Temporary = false;

  // Counts one more user and opens the files on the first use. A failure
  // raises an engine error and leaves the object closed and unused.
  virtual void OpenFiles() = 0;
  // Counts one user less; the last one flushes (or, with discard, drops) the
  // caches, releases every lock and closes the files.
  virtual void CloseFiles(bool discard) = 0;
  // Number of current users (cursors).
  virtual int32_t GetOpenCount() const = 0;
  // Deletes the table's files without opening them (used on a throw-away
  // object that was never opened).
  virtual void DeleteFiles() = 0;

  // Transactions of the directory (used by the SQL engine only): a table held
  // by a transaction is not freed when its last user leaves.
  virtual bool HeldByTransaction() const { return false; }
  virtual void JoinTransaction() {}

 private:
  TDataDirectory& directory_;
  std::string name_;
};

// Creates a new, closed table object for `name` in `directory`.
using TSharedTableFactory = std::function<std::unique_ptr<TSharedTable>(TDataDirectory& directory,
                                                                        const std::string& name)>;

// The factory every session uses unless it was given its own. Empty until the
// shared table object registers itself; a directory asked to create a table
// object without any factory raises STRATA_NOTINITIALIZED.
void SetSharedTableFactory(TSharedTableFactory factory);
TSharedTableFactory GetSharedTableFactory();

}  // namespace strata
