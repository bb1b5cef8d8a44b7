/*
 * Keeps one list of shared table objects per directory, so cursors asking for the same name and
 * in-memory flag get the same object. OpenSharedTable finds a match with FindSharedTable and
 * reuses or reopens it, or else builds a new object through the session's factory and appends it.
 * CloseSharedTable releases one use, and RemoveTable erases the unique_ptr and so frees the object
 * once nothing holds it. DeleteTableFiles and MakeTemporaryTableName work on files by name and
 * never add to the list.
 */
#include "engine/DataDirectory.h"

#include <algorithm>
#include <cstdlib>

#include "engine/DataSession.h"
#include "engine/base/PathText.h"
#include "engine/files/FileList.h"
#include "platform/HostEnvironment.h"

namespace strata {

namespace {

// How many leading decimal digits of the thread identifier start a
// temporary table name.
constexpr size_t kTemporaryNameDigits = 5;

}  // namespace

TDataDirectory::TDataDirectory(TDataSession& session, std::string database_name,
                               std::string directory_path)
    : session_(session),
      database_name_(std::move(database_name)),
      directory_path_(std::move(directory_path)) {}

TDataDirectory::~TDataDirectory() {
  // An active transaction is abandoned (rolled back) before the tables go.
  InTransaction = false;
  // Every table object still in use is closed as its users would close it, so
  // that cached changes reach the files; newest first.
  while (!tables_.empty()) {
    // The entry leaves the list before its files close, and the local unique_ptr frees the object
    // when the loop body ends, even after a break.
    std::unique_ptr<TSharedTable> table = std::move(tables_.back());
    tables_.pop_back();
    // CloseFiles runs once per recorded use with discard false; for example, an open count of 3
    // gives three calls.
    for (int32_t users = table->GetOpenCount(); users > 0; --users) {
      try {
        table->CloseFiles(false);
      } catch (...) {
        break;  // the object's destructor releases what is left
      }
    }
  }
}

bool TDataDirectory::IsMemoryStore() const {
  return SameTextIgnoringCase(database_name_, kMemoryDatabaseName);
}

std::string TDataDirectory::ErrorDatabaseName() const {
  if (session_.IsRemote() || session_.IsServer()) return database_name_;
  return directory_path_;
}

TSharedTable* TDataDirectory::FindSharedTable(std::string_view name, bool in_memory) const {
  const std::string trimmed = TrimBlanks(name);
  for (const auto& table : tables_) {
    // Both the trimmed name, compared without case, and the in-memory flag must match, so one name
    // can be listed once on disk and once in memory.
    if (table->InMemory == in_memory && SameTextIgnoringCase(table->GetTableName(), trimmed)) {
      return table.get();
    }
  }
  return nullptr;
}

std::unique_ptr<TSharedTable> TDataDirectory::CreateTableObject(const std::string& name) {
  TSharedTableFactory factory = session_.GetTableFactory();
  // A missing factory, or one that yields null, raises STRATA_NOTINITIALIZED, so callers may
  // dereference the result.
  if (!factory) RaiseEngineError(STRATA_NOTINITIALIZED);
  std::unique_ptr<TSharedTable> table = factory(*this, name);
  if (!table) RaiseEngineError(STRATA_NOTINITIALIZED);
  return table;
}

void TDataDirectory::RemoveTable(TSharedTable* table) {
  auto it = std::find_if(tables_.begin(), tables_.end(),
                         [table](const auto& entry) { return entry.get() == table; });
  if (it != tables_.end()) tables_.erase(it);
}

int32_t TDataDirectory::OpenSharedTable(std::string_view name, const TOpenTableOptions& options,
                                        TSharedTable*& table) {
  const bool in_memory = options.InMemory;
  const bool exclusive = options.Exclusive;
  const bool temporary = options.Temporary;
  const uint32_t flags = options.Flags;
  table = nullptr;
  const std::string trimmed = TrimBlanks(name);

  if (TSharedTable* found = FindSharedTable(trimmed, in_memory)) {
    // A table held only by a transaction counts as in use, but it never blocks an exclusive open,
    // since the conflict test also needs used_by_cursor.
    const bool used_by_cursor = found->GetOpenCount() > 0;
    if (used_by_cursor || found->HeldByTransaction()) {
      // In use: share it unless exclusivity forbids.
      if ((found->Exclusive || exclusive) && used_by_cursor &&
          (flags & OPENTABLE_EXCLUSIVE_OVERRIDE) == 0) {
        // Refused when either side wants exclusivity and a cursor uses the table, unless Flags has
        // OPENTABLE_EXCLUSIVE_OVERRIDE set.
        return -static_cast<int32_t>(STRATA_OSEACCES);
      }
      // Sharing keeps the object's existing Exclusive, InMemory and Temporary values and ignores
      // the request's.
      found->OpenFiles();
      table = found;
      return 0;
    }
    // Listed but unused: it takes the request's flags and opens afresh.
    found->Exclusive = exclusive;
    found->InMemory = in_memory;
    found->Temporary = temporary;
    try {
      found->OpenFiles();
    } catch (...) {
      // The object is freed only if the failed open left it unused, which keeps the list
      // invariant; the exception then passes on.
      if (found->GetOpenCount() == 0 && !found->HeldByTransaction()) RemoveTable(found);
      throw;
    }
    if (InTransaction) found->JoinTransaction();
    table = found;
    return 0;
  }

  // A new table object; freed again when its files cannot be opened.
  std::unique_ptr<TSharedTable> created = CreateTableObject(trimmed);
  created->Exclusive = exclusive;
  created->InMemory = in_memory;
  created->Temporary = temporary;
  // If this throws, created is still owned locally and is freed during unwinding without ever
  // entering the list.
  created->OpenFiles();
  if (InTransaction) created->JoinTransaction();
  table = created.get();
  // Pushed only after opening succeeds; the raw pointer stays valid because the vector moves
  // unique_ptrs, not the objects.
  tables_.push_back(std::move(created));
  return 0;
}

int32_t TDataDirectory::CloseSharedTable(TSharedTable* table, bool discard) {
  const bool listed =
      table != nullptr && std::any_of(tables_.begin(), tables_.end(),
                                      [table](const auto& entry) { return entry.get() == table; });
  // A null or unlisted pointer is rejected before it is dereferenced.
  if (!listed) return -static_cast<int32_t>(STRATA_OSENOENT);
  if (table->GetOpenCount() > 0) table->CloseFiles(discard);
  // A table still held by a transaction stays listed with open count 0, and a later
  // OpenSharedTable reuses it.
  if (table->GetOpenCount() == 0 && !table->HeldByTransaction()) RemoveTable(table);
  return 0;
}

bool TDataDirectory::TableExists(std::string_view name, bool in_memory) const {
  return FileList().FileExists(TableDataFileName(directory_path_, name), in_memory);
}

int32_t TDataDirectory::DeleteTableFiles(std::string_view name, bool in_memory) {
  if (FindSharedTable(name, in_memory) != nullptr) return -static_cast<int32_t>(STRATA_OSEACCES);
  // The throw-away object is never listed and is freed on return.
  std::unique_ptr<TSharedTable> doomed = CreateTableObject(TrimBlanks(name));
  doomed->InMemory = in_memory;
  doomed->DeleteFiles();
  return 0;
}

std::string TDataDirectory::MakeTemporaryTableName(bool in_memory) const {
  // The absolute value is taken in 64 bits, so no identifier overflows it.
  const int64_t thread_id = CurrentThreadId();
  const uint64_t magnitude =
      thread_id < 0 ? 0 - static_cast<uint64_t>(thread_id) : static_cast<uint64_t>(thread_id);
  // Only the first five digits are kept; for example, thread id 1234567 gives the prefix 12345 and
  // the first candidate 123450 plus the data extension.
  const std::string prefix = std::to_string(magnitude).substr(0, kTemporaryNameDigits);
  std::string name;
  for (int32_t counter = 0; counter < kMaxTemporaryNameAttempts; ++counter) {
    name = prefix + std::to_string(counter) + std::string(kDataFileExtension);
    if (!TableExists(name, in_memory)) return name;
  }
  // Every attempt was taken, so the error names the last candidate tried.
  RaiseEngineError(STRATA_TABLEEXISTS, {.DatabaseName = ErrorDatabaseName(), .TableName = name});
}

}  // namespace strata
