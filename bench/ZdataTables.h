// The ZDATA-like workload of the million-row comparison: the generated rows,
// the engine table opened through a cursor in its own session, and the
// SQLite peer with the same rows and indexes.
//
// Row i of n: WSN = i mod 10000 + 1 (ten thousand wells), FID = i div 10000
// + 1, ZID = 1 for the items whose FID mod 100 is 1 (about 1 % of the rows
// at a million rows) and 2 + FID mod 5 otherwise, Z = i / 4. The primary key
// is (FID, WSN); the secondary indexes are "ByZid" (ZID) and "ByWsn" (WSN).
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchTables.h"
#include "engine/DataCursor.h"
#include "engine/DataDirectory.h"
#include "engine/DataSession.h"
#include "engine/Engine.h"
#include "engine/TableCacheSizes.h"

namespace strata_bench {

inline constexpr const char* kZdataTable = "ZDATA";
inline constexpr int64_t kZdataWells = 10000;
inline constexpr int kZdataFid = 1;
inline constexpr int kZdataWsn = 2;
inline constexpr int kZdataZid = 3;
inline constexpr int kZdataZ = 4;

struct TZdataRow {
  int32_t Fid = 0;
  int32_t Wsn = 0;
  int32_t Zid = 0;
  double Z = 0;
};

inline TZdataRow ZdataRow(int64_t i) {
  TZdataRow row;
  row.Wsn = static_cast<int32_t>(i % kZdataWells + 1);
  row.Fid = static_cast<int32_t>(i / kZdataWells + 1);
  row.Zid = row.Fid % 100 == 1 ? 1 : 2 + row.Fid % 5;
  row.Z = static_cast<double>(i) / 4;
  return row;
}

inline void CreateZdataTable(const std::string& folder) {
  using namespace strata;
  CreateTable(folder, kZdataTable,
              {{.Name = "FID", .Type = TypeInteger},
               {.Name = "WSN", .Type = TypeInteger},
               {.Name = "ZID", .Type = TypeInteger},
               {.Name = "Z", .Type = TypeFloat}},
              {"FID", "WSN"},
              {{.Name = "ByZid", .Fields = {"ZID"}}, {.Name = "ByWsn", .Fields = {"WSN"}}});
}

inline constexpr const char* kSqliteZdataSchema =
    "CREATE TABLE zdata(fid INTEGER, wsn INTEGER, zid INTEGER, z REAL, PRIMARY KEY(fid, wsn));"
    "CREATE INDEX zdata_zid ON zdata(zid);"
    "CREATE INDEX zdata_wsn ON zdata(wsn);";

// Copies the files of a table (or an SQLite database with its WAL files)
// from one folder into another.
inline void CopyFiles(const std::string& from, const std::string& to) {
  for (const auto& entry : std::filesystem::directory_iterator(from)) {
    if (!entry.is_regular_file()) continue;
    std::filesystem::copy_file(entry.path(), to + entry.path().filename().string(),
                               std::filesystem::copy_options::overwrite_existing);
  }
}

// Peak resident memory of this process so far, in megabytes.
inline double PeakRssMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A cursor on the ZDATA table of a folder in a session of its own, with the
// session's default caches, or (sized given) caches sized to files of those
// sizes as a program that knows its tables sets them.
class TZdataCursor {
 public:
  TZdataCursor(const std::string& folder, const strata::TTableFileSizes* sized, bool exclusive,
               const std::string& index = {}) {
    strata::InitializeEngine();
    strata::RegisterDataTableFactory();
    if (sized != nullptr) {
      strata::RaiseSessionCacheLimits(session_, strata::CacheLimitsForFiles(*sized));
    }
    directory_ = &session_.OpenDataDirectory("", folder);
    cursor_ = std::make_unique<strata::TDataCursor>(*directory_);
    cursor_->SetTableName(kZdataTable);
    cursor_->SetExclusive(exclusive);
    cursor_->OpenCursor();
    if (!index.empty()) cursor_->SetIndexName(index);
    record_.resize(static_cast<size_t>(cursor_->RecordSize()));
  }
  ~TZdataCursor() {
    cursor_.reset();
    session_.CloseDataDirectory(directory_);
  }
  TZdataCursor(const TZdataCursor&) = delete;
  TZdataCursor& operator=(const TZdataCursor&) = delete;

  strata::TDataCursor& Cursor() { return *cursor_; }
  strata::TDataSession& Session() { return session_; }
  uint8_t* Record() { return record_.data(); }

  // Fills the record buffer with a row.
  void Fill(const TZdataRow& row) {
    cursor_->InitRecord(record_.data());
    SetInt(kZdataFid, row.Fid);
    SetInt(kZdataWsn, row.Wsn);
    SetInt(kZdataZid, row.Zid);
    cursor_->SetFieldValue(kZdataZ, record_.data(), reinterpret_cast<const uint8_t*>(&row.Z));
  }
  void SetInt(int field, int32_t value) {
    cursor_->SetFieldValue(field, record_.data(), reinterpret_cast<const uint8_t*>(&value));
  }
  void SetZ(double z) {
    cursor_->SetFieldValue(kZdataZ, record_.data(), reinterpret_cast<const uint8_t*>(&z));
  }
  double GetZ() const {
    double z = 0;
    cursor_->GetFieldValue(kZdataZ, record_.data(), reinterpret_cast<uint8_t*>(&z));
    return z;
  }
  // Positions on the row with this primary key (current index: primary).
  bool FindKey(int32_t fid, int32_t wsn) {
    cursor_->InitRecord(record_.data());
    SetInt(kZdataFid, fid);
    SetInt(kZdataWsn, wsn);
    return cursor_->Find(false, record_.data(), record_.data(), 0, false, 2);
  }

 private:
  strata::TDataSession session_;
  strata::TDataDirectory* directory_ = nullptr;
  std::unique_ptr<strata::TDataCursor> cursor_;
  std::vector<uint8_t> record_;
};

inline void InsertSqliteZdata(TSqliteDb& db, const std::vector<int64_t>& numbers,
                              bool one_transaction) {
  TSqliteStatement insert(db.Get(), "INSERT INTO zdata(fid, wsn, zid, z) VALUES(?, ?, ?, ?)");
  if (one_transaction) db.Exec("BEGIN;");
  for (int64_t i : numbers) {
    const TZdataRow row = ZdataRow(i);
    insert.BindInt(1, row.Fid);
    insert.BindInt(2, row.Wsn);
    insert.BindInt(3, row.Zid);
    sqlite3_bind_double(insert.Get(), 4, row.Z);
    insert.Step();
    insert.Reset();
  }
  if (one_transaction) db.Exec("COMMIT;");
}

// Appends rows at the file level in one write-lock scope, flushed once (as
// the table benchmarks build their tables): the quick way to a prebuilt
// table that the timed workloads then use.
inline void AppendZdataFiles(const std::string& folder, const std::vector<int64_t>& numbers) {
  TBenchTable table(folder, kZdataTable, TCacheSize::Large);
  UnderWriteLock(table.Table(), false, [&] {
    for (int64_t i : numbers) {
      const TZdataRow row = ZdataRow(i);
      AppendLocked(table, [&](strata::TRecordImage& image) {
        image.SetInteger(table.Field(kZdataFid), row.Fid);
        image.SetInteger(table.Field(kZdataWsn), row.Wsn);
        image.SetInteger(table.Field(kZdataZid), row.Zid);
        image.SetDouble(table.Field(kZdataZ), row.Z);
      });
    }
  });
}

// Appends rows through an exclusive cursor; closing it writes them.
inline void AppendZdata(const std::string& folder, const std::vector<int64_t>& numbers,
                        const strata::TTableFileSizes* sized) {
  TZdataCursor table(folder, sized, true);
  for (int64_t i : numbers) {
    table.Fill(ZdataRow(i));
    table.Cursor().AppendRecord(table.Record(), false);
  }
  table.Cursor().CloseCursor();
}

}  // namespace strata_bench
