// BLOB values of 1 KB and 64 KB in a table of an integer key and one binary
// BLOB field (new tables use 512-byte BLOB blocks).
//
//   BlobWrite  one new row with its value, committed on its own: the value
//              saved as a block chain, the record and its keys written back /
//              an autocommit INSERT into a BLOB column
//   BlobRead   the value of a random row: record read, chain walk into the
//              value buffer / SELECT data FROM docs WHERE id = ? with the
//              bytes copied out
//
// Argument "cache" as in table_read_bench: 0 session defaults, 1 caches that
// hold every value, warmed before the timing. SQLite: journal_mode=WAL,
// synchronous=OFF; default page cache or a warmed 64 MB cache.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchTables.h"

namespace {

using namespace strata_bench;

TCacheSize CacheArg(const benchmark::State& state) {
  return state.range(1) != 0 ? TCacheSize::Large : TCacheSize::Default;
}

// Rows of the prebuilt read tables: about 4 MB of values for either size.
int32_t ReadRows(int64_t value_size) {
  return static_cast<int32_t>(std::max<int64_t>(64, (4 << 20) / value_size));
}

void BM_Strata_BlobWrite(benchmark::State& state) {
  const std::vector<uint8_t> value = BlobPattern(static_cast<size_t>(state.range(0)), 3);
  TTempFolder folder;
  CreateDocsTable(folder.Path());
  TBenchTable table(folder.Path(), kDocsTable, CacheArg(state));
  int32_t id = 0;
  for (auto _ : state) AppendDoc(table, ++id, value);
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetItemsProcessed(state.iterations());
  const double values = static_cast<double>(state.iterations());
  state.counters["blocks_per_value"] =
      benchmark::Counter(static_cast<double>(table.Blob().Header().NextBlockNumber - 1) / values);
  state.counters["blob_writes_per_value"] =
      benchmark::Counter(static_cast<double>(table.Blob().StatWrites) / values);
  state.SetLabel(CacheArg(state) == TCacheSize::Large ? "large caches" : "default caches");
}
BENCHMARK(BM_Strata_BlobWrite)
    ->ArgNames({"bytes", "cache"})
    ->ArgsProduct({{1024, 65536}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BM_Sqlite_BlobWrite(benchmark::State& state) {
  const std::vector<uint8_t> value = BlobPattern(static_cast<size_t>(state.range(0)), 3);
  TTempFolder folder;
  TSqliteDb db(folder.Path() + "docs.db", TJournal::Wal);
  db.Exec(kSqliteDocsSchema);
  TSqliteStatement insert(db.Get(), "INSERT INTO docs(id, data) VALUES(?, ?)");
  int64_t id = 0;
  for (auto _ : state) {
    insert.BindInt(1, ++id);
    insert.BindBlob(2, value);
    insert.Step();
    insert.Reset();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("journal_mode=WAL synchronous=OFF");
}
BENCHMARK(BM_Sqlite_BlobWrite)
    ->ArgNames({"bytes", "cache"})
    ->ArgsProduct({{1024, 65536}, {0}})
    ->Unit(benchmark::kMicrosecond);

// The prebuilt read tables of one value size (engine and SQLite).
struct TPrebuiltDocs {
  TTempFolder Folder;
  std::string SqlitePath;
  int32_t Rows = 0;
};

const TPrebuiltDocs& PrebuiltDocs(int64_t value_size) {
  static std::map<int64_t, std::unique_ptr<TPrebuiltDocs>> built;
  std::unique_ptr<TPrebuiltDocs>& entry = built[value_size];
  if (!entry) {
    entry = std::make_unique<TPrebuiltDocs>();
    entry->Rows = ReadRows(value_size);
    CreateDocsTable(entry->Folder.Path());
    {
      TBenchTable table(entry->Folder.Path(), kDocsTable, TCacheSize::Large);
      for (int32_t id = 1; id <= entry->Rows; ++id) {
        AppendDoc(table, id,
                  BlobPattern(static_cast<size_t>(value_size), static_cast<uint8_t>(id)));
      }
    }
    entry->SqlitePath = entry->Folder.Path() + "docs.db";
    TSqliteDb db(entry->SqlitePath, TJournal::Wal);
    db.Exec(kSqliteDocsSchema);
    TSqliteStatement insert(db.Get(), "INSERT INTO docs(id, data) VALUES(?, ?)");
    db.Exec("BEGIN;");
    for (int32_t id = 1; id <= entry->Rows; ++id) {
      const std::vector<uint8_t> value =
          BlobPattern(static_cast<size_t>(value_size), static_cast<uint8_t>(id));
      insert.BindInt(1, id);
      insert.BindBlob(2, value);
      insert.Step();
      insert.Reset();
    }
    db.Exec("COMMIT;");
  }
  return *entry;
}

// Loads the value of record `number` (records are numbered as the ids).
void LoadDoc(const TBenchTable& table, int32_t number, strata::TBlobBuffer& buffer) {
  strata::TRecord* record = nullptr;
  if (!table.Data().GetRecord(number, record) && !table.Data().GetRecord(number, record)) {
    throw std::runtime_error("record read refused twice");
  }
  const strata::TBlobReference reference =
      record->Image().GetBlobReference(table.Field(kDocsDataField));
  table.Data().ReleaseRecord(record);
  buffer.FirstBlock = reference.FirstBlock;
  buffer.OwnerId = reference.OwnerId;
  buffer.LoadBlob(table.Blob());
}

// Random row numbers 1 .. rows in a fixed order.
std::vector<int32_t> RandomRows(int32_t rows) {
  std::vector<int32_t> order;
  for (int64_t i : ShuffledNumbers(rows, 5)) order.push_back(static_cast<int32_t>(i + 1));
  return order;
}

void BM_Strata_BlobRead(benchmark::State& state) {
  const int64_t size = state.range(0);
  const TPrebuiltDocs& prebuilt = PrebuiltDocs(size);
  TBenchTable table(prebuilt.Folder.Path(), kDocsTable, CacheArg(state));
  strata::TBlobBuffer buffer;
  // Checks one value (and warms the caches when they hold everything).
  LoadDoc(table, 1, buffer);
  if (buffer.Value != BlobPattern(static_cast<size_t>(size), 1)) {
    throw std::runtime_error("BLOB value read back differs");
  }
  if (CacheArg(state) == TCacheSize::Large) {
    for (int32_t number = 1; number <= prebuilt.Rows; ++number) LoadDoc(table, number, buffer);
  }
  EndReadOperation(table.Table());
  const std::vector<int32_t> order = RandomRows(prebuilt.Rows);
  const int64_t reads_before = table.Blob().StatReads;
  int64_t k = 0;
  for (auto _ : state) {
    LoadDoc(table, order[static_cast<size_t>(k++ % prebuilt.Rows)], buffer);
    benchmark::DoNotOptimize(buffer.Value.data());
    EndReadOperation(table.Table());
  }
  state.SetBytesProcessed(state.iterations() * size);
  state.SetItemsProcessed(state.iterations());
  state.counters["blob_reads_per_value"] =
      benchmark::Counter(static_cast<double>(table.Blob().StatReads - reads_before) /
                         static_cast<double>(state.iterations()));
  state.SetLabel(CacheArg(state) == TCacheSize::Large ? "warm large caches" : "default caches");
}
BENCHMARK(BM_Strata_BlobRead)
    ->ArgNames({"bytes", "cache"})
    ->ArgsProduct({{1024, 65536}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BM_Sqlite_BlobRead(benchmark::State& state) {
  const int64_t size = state.range(0);
  const TPrebuiltDocs& prebuilt = PrebuiltDocs(size);
  TSqliteDb db(prebuilt.SqlitePath, TJournal::Wal);
  if (CacheArg(state) == TCacheSize::Large) {
    db.Exec("PRAGMA cache_size=-65536;");
  }
  TSqliteStatement select(db.Get(), "SELECT data FROM docs WHERE id = ?");
  if (CacheArg(state) == TCacheSize::Large) {
    // Reads every value once so the cache holds the overflow pages too.
    for (int32_t id = 1; id <= prebuilt.Rows; ++id) {
      select.BindInt(1, id);
      if (!select.Step()) throw std::runtime_error("row not found");
      benchmark::DoNotOptimize(sqlite3_column_blob(select.Get(), 0));
      select.Reset();
    }
  }
  const std::vector<int32_t> order = RandomRows(prebuilt.Rows);
  std::vector<uint8_t> value;
  int64_t k = 0;
  for (auto _ : state) {
    select.BindInt(1, order[static_cast<size_t>(k++ % prebuilt.Rows)]);
    if (!select.Step()) throw std::runtime_error("row not found");
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(select.Get(), 0));
    value.assign(bytes, bytes + sqlite3_column_bytes(select.Get(), 0));
    benchmark::DoNotOptimize(value.data());
    select.Reset();
  }
  if (static_cast<int64_t>(value.size()) != size) throw std::runtime_error("BLOB size differs");
  state.SetBytesProcessed(state.iterations() * size);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(CacheArg(state) == TCacheSize::Large ? "warm 64 MB cache" : "default cache");
}
BENCHMARK(BM_Sqlite_BlobRead)
    ->ArgNames({"bytes", "cache"})
    ->ArgsProduct({{1024, 65536}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
