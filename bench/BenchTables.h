// Helpers shared by the table benchmarks: a temporary folder, a table opened
// through one session and data directory, record appends through the file
// level (as record modification does them: under the table's write lock, a
// slot allocated, every index updated, counters moved, the table flushed),
// and a thin SQLite wrapper for the peer side of each comparison.
//
// Every helper raises on failure (engine errors pass unchanged, SQLite
// errors become std::runtime_error), so a broken benchmark stops loudly
// instead of measuring nothing.
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/DataDirectory.h"
#include "engine/DataSession.h"
#include "engine/DataTable.h"
#include "engine/base/EngineError.h"
#include "engine/base/FieldTypes.h"
#include "engine/files/BlobBuffer.h"
#include "engine/files/BlobFile.h"
#include "engine/files/DataFile.h"
#include "engine/files/IndexFile.h"
#include "engine/files/IndexTree.h"
#include "engine/files/Record.h"
#include "engine/files/RecordImage.h"
#include "engine/files/TableCreator.h"

namespace strata_bench {

// ---------------------------------------------------------------------------
// Workload data

// The unique string key of row i ("K" and eight digits): fixed width, so the
// key order is the numeric order.
inline std::string KeyText(int64_t i) {
  char text[16];
  std::snprintf(text, sizeof text, "K%08lld", static_cast<long long>(i));
  return text;
}

// The integer secondary value of row i: many rows share a value, so the
// secondary index is not unique.
inline int32_t SecondaryValue(int64_t i) {
  return static_cast<int32_t>((i * 7919) % 1000);
}

// The payload text of row i.
inline std::string PayloadText(int64_t i) {
  return "Row payload number " + std::to_string(i);
}

// 0 .. n-1 in a fixed pseudo-random order (the same for every run).
inline std::vector<int64_t> ShuffledNumbers(int64_t n, uint32_t seed = 20261212) {
  std::vector<int64_t> numbers(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) numbers[static_cast<size_t>(i)] = i;
  std::mt19937 generator(seed);
  std::shuffle(numbers.begin(), numbers.end(), generator);
  return numbers;
}

// A BLOB value of the given length with a recognisable pattern.
inline std::vector<uint8_t> BlobPattern(size_t length, uint8_t seed) {
  std::vector<uint8_t> value(length);
  for (size_t i = 0; i < length; ++i) value[i] = static_cast<uint8_t>(seed + i * 31);
  return value;
}

// ---------------------------------------------------------------------------
// Temporary folder

// A fresh folder under the temporary-files folder, removed with everything
// in it when the object goes.
class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "strata_bench_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern + "/";
  }
  ~TTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  // The folder path, ending in "/".
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// ---------------------------------------------------------------------------
// Table definitions

// The key-value table: a unique string key (the primary index), an integer
// with a non-unique secondary index, and a payload string.
inline constexpr const char* kItemsTable = "ITEMS";
inline constexpr int kItemsKeyField = 1;
inline constexpr int kItemsValueField = 2;
inline constexpr int kItemsPayloadField = 3;
inline constexpr int kItemsKeySize = 16;
inline constexpr int kItemsPayloadSize = 40;

inline void CreateItemsTable(const std::string& folder) {
  using namespace strata;
  CreateTable(folder, kItemsTable,
              {{.Name = "KEY", .Type = TypeString, .Size = kItemsKeySize},
               {.Name = "VAL", .Type = TypeInteger},
               {.Name = "PAYLOAD", .Type = TypeString, .Size = kItemsPayloadSize}},
              {"KEY"}, {{.Name = "ByVal", .Fields = {"VAL"}}});
}

inline constexpr const char* kSqliteItemsSchema =
    "CREATE TABLE items(key TEXT PRIMARY KEY, val INTEGER, payload TEXT);"
    "CREATE INDEX items_val ON items(val);";

// The BLOB table: an integer key and one binary BLOB field.
inline constexpr const char* kDocsTable = "DOCS";
inline constexpr int kDocsIdField = 1;
inline constexpr int kDocsDataField = 2;

inline void CreateDocsTable(const std::string& folder) {
  using namespace strata;
  CreateTable(folder, kDocsTable,
              {{.Name = "ID", .Type = TypeInteger},
               {.Name = "DATA", .Type = TypeBlob, .SubType = SubBinary}},
              {"ID"}, {});
}

inline constexpr const char* kSqliteDocsSchema =
    "CREATE TABLE docs(id INTEGER PRIMARY KEY, data BLOB);";

// ---------------------------------------------------------------------------
// Engine side

// Session cache sizes of a benchmark: the session defaults, or caches large
// enough to hold a whole benchmark table.
enum class TCacheSize { Default, Large };

inline constexpr int32_t kLargeCacheBytes = 64 * 1024 * 1024;
inline constexpr int32_t kLargeCacheCount = 1 << 20;

inline void ApplyCacheSize(strata::TDataSession& session, TCacheSize size) {
  if (size != TCacheSize::Large) return;
  session.SetMaxDataBufferSize(kLargeCacheBytes);
  session.SetMaxDataBufferCount(kLargeCacheCount);
  session.SetMaxIndexBufferSize(kLargeCacheBytes);
  session.SetMaxBlobBufferSize(kLargeCacheBytes);
  session.SetMaxBlobBufferCount(kLargeCacheCount);
}

// One session with one data directory and one shared table object open on
// a table of folder, shared (not exclusive) as the synchronizer opens it.
class TBenchTable {
 public:
  TBenchTable(const std::string& folder, const std::string& table,
              TCacheSize cache = TCacheSize::Default) {
    strata::RegisterDataTableFactory();
    ApplyCacheSize(session_, cache);
    directory_ = &session_.OpenDataDirectory("", folder);
    strata::TSharedTable* shared = nullptr;
    const int32_t result = directory_->OpenSharedTable(table, {}, shared);
    if (result != 0) {
      session_.CloseDataDirectory(directory_);
      strata::RaiseEngineError(static_cast<strata::TEngineErrorCode>(-result));
    }
    table_ = static_cast<strata::TDataTable*>(shared);
  }
  ~TBenchTable() {
    if (table_ != nullptr) directory_->CloseSharedTable(table_, false);
    session_.CloseDataDirectory(directory_);
  }
  TBenchTable(const TBenchTable&) = delete;
  TBenchTable& operator=(const TBenchTable&) = delete;

  strata::TDataTable& Table() const { return *table_; }
  strata::TDataFile& Data() const { return table_->GetDataFile(); }
  strata::TIndexFile& Index() const { return table_->GetIndexFile(); }
  strata::TBlobFile& Blob() const { return table_->GetBlobFile(); }
  const strata::TFieldDescriptor& Field(int position) const { return Data().Field(position); }

 private:
  strata::TDataSession session_;
  strata::TDataDirectory* directory_ = nullptr;
  strata::TDataTable* table_ = nullptr;
};

// Runs body under the table's write lock with the caches taken as current,
// then makes the change visible to others: counters moved, dirty records,
// pages and blocks and the headers written back.
template <typename TBody>
void UnderWriteLock(strata::TDataTable& table, bool blob, TBody&& body) {
  table.WriteLockTable();
  try {
    {
      strata::TIndexFile::TNoChangeCheck no_check(table.GetIndexFile());
      body();
    }
    table.MarkTableDirty({.Data = true, .Index = true, .Blob = blob});
    table.FlushTable({.WriteDataHeader = true, .WriteIndexHeader = true, .WriteBlobHeader = blob});
  } catch (...) {
    table.WriteUnlockTable();
    throw;
  }
  table.WriteUnlockTable();
}

// Fills the fields of a new record image.
using TRecordFiller = std::function<void(strata::TRecordImage& image)>;

// Appends a live record; the caller holds the write lock (UnderWriteLock).
// Returns the record number.
inline int32_t AppendLocked(const TBenchTable& table, const TRecordFiller& fill) {
  using namespace strata;
  TDataFile& data = table.Data();
  TIndexFile& index = table.Index();
  TRecord* record = nullptr;
  if (!data.AllocateRecord(record)) throw std::runtime_error("record allocation refused");
  const int32_t number = record->RecordNumber();
  if (record->Status() == RecordDeleted) {
    RemoveDeletedSlotKey(index, record->Data(), static_cast<size_t>(record->Size()), number);
  }
  record->InitImage(true);
  TRecordImage image = record->Image();
  fill(image);
  record->MarkDirty();
  InsertRecordKeys(index, record->Data(), static_cast<size_t>(record->Size()), number);
  data.ReleaseRecord(record);
  return number;
}

inline void FillItem(const TBenchTable& table, strata::TRecordImage& image, int64_t i) {
  image.SetString(table.Field(kItemsKeyField), KeyText(i));
  image.SetInteger(table.Field(kItemsValueField), SecondaryValue(i));
  image.SetString(table.Field(kItemsPayloadField), PayloadText(i));
}

// Appends rows numbers[0 ..] to the items table in one write-lock scope.
inline void AppendItems(const TBenchTable& table, const std::vector<int64_t>& numbers) {
  UnderWriteLock(table.Table(), false, [&] {
    for (int64_t i : numbers) {
      AppendLocked(table, [&](strata::TRecordImage& image) { FillItem(table, image, i); });
    }
  });
}

// Appends one document with its BLOB value in its own write-lock scope.
inline int32_t AppendDoc(const TBenchTable& table, int32_t id, const std::vector<uint8_t>& value) {
  int32_t number = 0;
  UnderWriteLock(table.Table(), true, [&] {
    strata::TBlobBuffer buffer;
    buffer.OwnerId = table.Data().NextBlobOwnerId();
    buffer.Value = value;
    buffer.SaveBlob(table.Blob());
    number = AppendLocked(table, [&](strata::TRecordImage& image) {
      image.SetInteger(table.Field(kDocsIdField), id);
      image.SetBlobReference(table.Field(kDocsDataField), {buffer.FirstBlock, buffer.OwnerId});
    });
  });
  return number;
}

// Ends a read operation as a cursor does: gives up the read lock a cache
// miss may have taken.
inline void EndReadOperation(strata::TDataTable& table) {
  if (table.IsReadLocked()) table.ReadUnlockTable();
}

// ---------------------------------------------------------------------------
// SQLite side

class TSqliteStatement {
 public:
  TSqliteStatement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("sqlite prepare: ") + sqlite3_errmsg(db));
    }
  }
  ~TSqliteStatement() { sqlite3_finalize(statement_); }
  TSqliteStatement(const TSqliteStatement&) = delete;
  TSqliteStatement& operator=(const TSqliteStatement&) = delete;

  sqlite3_stmt* Get() const { return statement_; }
  // Steps once; true for a row, false when done.
  bool Step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw std::runtime_error(std::string("sqlite step: ") + sqlite3_errmsg(db_));
  }
  void Reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  void BindText(int column, const std::string& text) {
    sqlite3_bind_text(statement_, column, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
  }
  void BindInt(int column, int64_t value) { sqlite3_bind_int64(statement_, column, value); }
  void BindBlob(int column, const std::vector<uint8_t>& value) {
    sqlite3_bind_blob(statement_, column, value.data(), static_cast<int>(value.size()),
                      SQLITE_STATIC);
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

// The journal modes the comparisons state. Every database runs with
// synchronous=OFF: the engine does not ask the operating system to flush
// its writes unless ForceBufferFlush is set, so neither side waits for the
// disk.
enum class TJournal { Delete, Wal };

inline const char* JournalName(TJournal journal) {
  return journal == TJournal::Wal ? "WAL" : "DELETE";
}

class TSqliteDb {
 public:
  TSqliteDb(const std::string& path, TJournal journal) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
      const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw std::runtime_error("sqlite open: " + message);
    }
    Exec(std::string("PRAGMA journal_mode=") + JournalName(journal) + ";");
    Exec("PRAGMA synchronous=OFF;");
  }
  ~TSqliteDb() { sqlite3_close(db_); }
  TSqliteDb(const TSqliteDb&) = delete;
  TSqliteDb& operator=(const TSqliteDb&) = delete;

  sqlite3* Get() const { return db_; }
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error ? error : "unknown error";
      sqlite3_free(error);
      throw std::runtime_error("sqlite exec: " + message);
    }
  }

 private:
  sqlite3* db_ = nullptr;
};

inline void InsertSqliteItems(TSqliteDb& db, const std::vector<int64_t>& numbers) {
  TSqliteStatement insert(db.Get(), "INSERT INTO items(key, val, payload) VALUES(?, ?, ?)");
  db.Exec("BEGIN;");
  for (int64_t i : numbers) {
    insert.BindText(1, KeyText(i));
    insert.BindInt(2, SecondaryValue(i));
    insert.BindText(3, PayloadText(i));
    insert.Step();
    insert.Reset();
  }
  db.Exec("COMMIT;");
}

}  // namespace strata_bench
