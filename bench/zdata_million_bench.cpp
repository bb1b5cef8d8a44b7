// The million-row comparison: a ZDATA-like table (FID, WSN, ZID, Z; primary
// key (FID, WSN), indexes on ZID and WSN) worked through the engine's cursor
// and through SQLite (WAL, synchronous=OFF, prepared statements), on the same
// generated rows, with the session's default caches ("_default") and with
// caches sized to the table (SQLite: its default cache and 64 MB).
//
// Every benchmark runs its workload once (Iterations(1), wall time; the read
// workloads with sized caches after one untimed warming run) and
// reports items_per_second (rows per second), rows, and peak_rss_mb (the peak
// resident memory of the process so far: run one side per process to read
// each side's peak, as scripts/bench.sh does). STRATA_BENCH_ROWS overrides
// the row count for a quick trial.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/ZdataTables.h"
#include "engine/expr/ExpressionFilter.h"

// Every allocation of this program is counted (the filter workloads report
// allocations per record); the count costs one relaxed atomic increment.
#include "tests/support/AllocationCounter.h"

using strata_test::AllocationCount;

namespace {

using namespace strata_bench;

int64_t RowCount() {
  static const int64_t rows = [] {
    const char* text = std::getenv("STRATA_BENCH_ROWS");
    const int64_t n = text != nullptr ? std::atoll(text) : 0;
    return n > 0 ? n : 1000000;
  }();
  return rows;
}

// Rows of the smaller workloads.
int64_t Share(int64_t divisor) {
  return std::max<int64_t>(1, RowCount() / divisor);
}

// The prebuilt million-row tables: engine files and an SQLite database, each
// in a folder of its own, built once per process (not timed).
struct TPrebuilt {
  TTempFolder Strata;
  strata::TTableFileSizes Sizes;
};

const TPrebuilt& PrebuiltStrata() {
  static std::unique_ptr<TPrebuilt> built;
  if (!built) {
    built = std::make_unique<TPrebuilt>();
    CreateZdataTable(built->Strata.Path());
    AppendZdataFiles(built->Strata.Path(), ShuffledNumbers(RowCount()));
    built->Sizes = strata::MeasureTableFiles(built->Strata.Path(), kZdataTable);
  }
  return *built;
}

const std::string& PrebuiltSqlite() {
  static std::unique_ptr<TTempFolder> folder;
  static std::string path;
  if (!folder) {
    folder = std::make_unique<TTempFolder>();
    path = folder->Path() + "zdata.db";
    TSqliteDb db(path, TJournal::Wal);
    db.Exec(kSqliteZdataSchema);
    InsertSqliteZdata(db, ShuffledNumbers(RowCount()), true);
    db.Exec("PRAGMA wal_checkpoint(TRUNCATE);");
  }
  return path;
}

// A working copy of the prebuilt engine table (for workloads that change it).
std::unique_ptr<TTempFolder> StrataCopy() {
  auto folder = std::make_unique<TTempFolder>();
  CopyFiles(PrebuiltStrata().Strata.Path(), folder->Path());
  return folder;
}

void SqliteCache(TSqliteDb& db, bool sized) {
  if (sized) db.Exec("PRAGMA cache_size=-65536;");  // 64 MB
}

// A working copy of the prebuilt SQLite database, open.
struct TSqliteCopy {
  TTempFolder Folder;
  std::unique_ptr<TSqliteDb> Db;
};

std::unique_ptr<TSqliteCopy> SqliteCopy(bool sized) {
  auto copy = std::make_unique<TSqliteCopy>();
  const std::string& from = PrebuiltSqlite();
  CopyFiles(from.substr(0, from.rfind('/') + 1), copy->Folder.Path());
  copy->Db = std::make_unique<TSqliteDb>(copy->Folder.Path() + "zdata.db", TJournal::Wal);
  SqliteCache(*copy->Db, sized);
  return copy;
}

// Random existing rows (fixed seed), as (FID, WSN) pairs via row numbers.
std::vector<int64_t> RandomRows(int64_t count, uint32_t seed) {
  std::mt19937_64 generator(seed);
  std::uniform_int_distribution<int64_t> pick(0, RowCount() - 1);
  std::vector<int64_t> rows(static_cast<size_t>(count));
  for (int64_t& row : rows) row = pick(generator);
  return rows;
}

void Report(benchmark::State& state, int64_t rows) {
  state.SetItemsProcessed(rows);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["peak_rss_mb"] = PeakRssMegabytes();
}

// The read workloads: one() does the work once and answers the rows it
// handled; it runs `repeats` times in the timed iteration, after one untimed
// run with sized caches (a session that keeps its tables open has them
// cached).
template <class One>
void RunReads(benchmark::State& state, bool sized, int repeats, One one) {
  if (sized) one();
  int64_t rows = 0;
  for (auto _ : state) {
    for (int r = 0; r < repeats; ++r) rows += one();
  }
  Report(state, rows);
}

const strata::TTableFileSizes* SizedOrNull(bool sized) {
  return sized ? &PrebuiltStrata().Sizes : nullptr;
}

// ---------------------------------------------------------------------------
// Bulk append through a cursor: an exclusive table written at closing / one
// transaction. Every row with sized caches; a tenth of them with the
// default caches (both sides), which keeps the run short.

std::vector<int64_t> AppendedRows(bool sized) {
  std::vector<int64_t> numbers = ShuffledNumbers(RowCount());
  if (!sized) numbers.resize(static_cast<size_t>(Share(10)));
  return numbers;
}

void BM_Strata_BulkAppend(benchmark::State& state, bool sized) {
  // The prebuilt table (built on first use, for its file sizes) comes first,
  // so that its build does not add to the rows held here.
  const strata::TTableFileSizes* sizes = SizedOrNull(sized);
  const std::vector<int64_t> numbers = AppendedRows(sized);
  for (auto _ : state) {
    state.PauseTiming();
    TTempFolder folder;
    CreateZdataTable(folder.Path());
    state.ResumeTiming();
    AppendZdata(folder.Path(), numbers, sizes);
  }
  Report(state, static_cast<int64_t>(numbers.size()));
}

void BM_Sqlite_BulkAppend(benchmark::State& state, bool sized) {
  const std::vector<int64_t> numbers = AppendedRows(sized);
  for (auto _ : state) {
    state.PauseTiming();
    TTempFolder folder;
    TSqliteDb db(folder.Path() + "zdata.db", TJournal::Wal);
    SqliteCache(db, sized);
    db.Exec(kSqliteZdataSchema);
    state.ResumeTiming();
    InsertSqliteZdata(db, numbers, true);
  }
  Report(state, static_cast<int64_t>(numbers.size()));
}

// ---------------------------------------------------------------------------
// Record-by-record posts into the million-row table, shared: the write lock
// and a flush per post / autocommit.

void BM_Strata_Posts(benchmark::State& state, bool sized) {
  const int64_t count = Share(100);
  for (auto _ : state) {
    state.PauseTiming();
    auto folder = StrataCopy();
    TZdataCursor table(folder->Path(), SizedOrNull(sized), false);
    state.ResumeTiming();
    for (int64_t i = RowCount(); i < RowCount() + count; ++i) {
      table.Fill(ZdataRow(i));
      table.Cursor().AppendRecord(table.Record(), false);
    }
  }
  Report(state, count);
}

void BM_Sqlite_Posts(benchmark::State& state, bool sized) {
  const int64_t count = Share(100);
  std::vector<int64_t> numbers;
  for (int64_t i = RowCount(); i < RowCount() + count; ++i) numbers.push_back(i);
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = SqliteCopy(sized);
    state.ResumeTiming();
    InsertSqliteZdata(*copy->Db, numbers, false);
  }
  Report(state, count);
}

// ---------------------------------------------------------------------------
// Point lookups by primary key: Find through a cursor / a prepared SELECT.

void BM_Strata_PointLookup(benchmark::State& state, bool sized) {
  const std::vector<int64_t> rows = RandomRows(sized ? Share(5) : Share(20), 7);
  TZdataCursor table(PrebuiltStrata().Strata.Path(), SizedOrNull(sized), false);
  double sum = 0;
  RunReads(state, sized, 1, [&] {
    for (int64_t i : rows) {
      const TZdataRow row = ZdataRow(i);
      if (!table.FindKey(row.Fid, row.Wsn)) throw std::runtime_error("row not found");
      sum += table.GetZ();
    }
    return static_cast<int64_t>(rows.size());
  });
  benchmark::DoNotOptimize(sum);
}

void BM_Sqlite_PointLookup(benchmark::State& state, bool sized) {
  const std::vector<int64_t> rows = RandomRows(sized ? Share(5) : Share(20), 7);
  TSqliteDb db(PrebuiltSqlite(), TJournal::Wal);
  SqliteCache(db, sized);
  TSqliteStatement select(db.Get(), "SELECT z FROM zdata WHERE fid = ? AND wsn = ?");
  double sum = 0;
  RunReads(state, sized, 1, [&] {
    for (int64_t i : rows) {
      const TZdataRow row = ZdataRow(i);
      select.BindInt(1, row.Fid);
      select.BindInt(2, row.Wsn);
      if (!select.Step()) throw std::runtime_error("row not found");
      sum += sqlite3_column_double(select.Get(), 0);
      select.Reset();
    }
    return static_cast<int64_t>(rows.size());
  });
  benchmark::DoNotOptimize(sum);
}

// ---------------------------------------------------------------------------
// Scans in primary-key order: every row, and one key range (one FID, 1 % of
// the rows at a million).

int64_t ScanStrata(TZdataCursor& table) {
  int64_t rows = 0;
  double sum = 0;
  strata::TDataCursor& cursor = table.Cursor();
  cursor.SetToBegin();
  while (cursor.GetNextRecord(table.Record()) == 0) {
    sum += table.GetZ();
    ++rows;
  }
  benchmark::DoNotOptimize(sum);
  return rows;
}

int64_t ScanSqlite(TSqliteStatement& select) {
  int64_t rows = 0;
  double sum = 0;
  while (select.Step()) {
    sum += sqlite3_column_double(select.Get(), 0);
    ++rows;
  }
  select.Reset();
  benchmark::DoNotOptimize(sum);
  return rows;
}

void BM_Strata_IndexScan(benchmark::State& state, bool sized) {
  TZdataCursor table(PrebuiltStrata().Strata.Path(), SizedOrNull(sized), false);
  RunReads(state, sized, 1, [&] {
    const int64_t rows = ScanStrata(table);
    if (rows != RowCount()) throw std::runtime_error("scan missed rows");
    return rows;
  });
}

void BM_Sqlite_IndexScan(benchmark::State& state, bool sized) {
  TSqliteDb db(PrebuiltSqlite(), TJournal::Wal);
  SqliteCache(db, sized);
  TSqliteStatement select(db.Get(), "SELECT z FROM zdata ORDER BY fid, wsn");
  RunReads(state, sized, 1, [&] { return ScanSqlite(select); });
}

constexpr int32_t kRangeFid = 50;
constexpr int kRangeRepeats = 20;

void BM_Strata_RangeScan(benchmark::State& state, bool sized) {
  TZdataCursor table(PrebuiltStrata().Strata.Path(), SizedOrNull(sized), false);
  table.Cursor().InitRecord(table.Record());
  table.SetInt(kZdataFid, std::min<int32_t>(kRangeFid, ZdataRow(RowCount() - 1).Fid));
  std::vector<uint8_t> bound(table.Record(), table.Record() + table.Cursor().RecordSize());
  const strata::TKeyBound key{.Data = bound.data(), .IsImage = false, .FieldCount = 1};
  table.Cursor().SetRange(key, key);
  RunReads(state, sized, kRangeRepeats, [&] { return ScanStrata(table); });
}

void BM_Sqlite_RangeScan(benchmark::State& state, bool sized) {
  TSqliteDb db(PrebuiltSqlite(), TJournal::Wal);
  SqliteCache(db, sized);
  TSqliteStatement select(db.Get(), "SELECT z FROM zdata WHERE fid = ? ORDER BY fid, wsn");
  RunReads(state, sized, kRangeRepeats, [&] {
    select.BindInt(1, std::min<int32_t>(kRangeFid, ZdataRow(RowCount() - 1).Fid));
    return ScanSqlite(select);
  });
}

// ---------------------------------------------------------------------------
// Random updates of Z, each its own post / autocommit.

void BM_Strata_Update(benchmark::State& state, bool sized) {
  const std::vector<int64_t> rows = RandomRows(Share(100), 11);
  for (auto _ : state) {
    state.PauseTiming();
    auto folder = StrataCopy();
    TZdataCursor table(folder->Path(), SizedOrNull(sized), false);
    state.ResumeTiming();
    for (int64_t i : rows) {
      const TZdataRow row = ZdataRow(i);
      if (!table.FindKey(row.Fid, row.Wsn)) throw std::runtime_error("row not found");
      if (table.Cursor().GetCurRecordForEdit(table.Record()) != 0) {
        throw std::runtime_error("edit refused");
      }
      table.SetZ(table.GetZ() + 1);
      table.Cursor().ModifyRecord(table.Record(), true, false);
    }
  }
  Report(state, static_cast<int64_t>(rows.size()));
}

// Runs a statement taking (FID, WSN) for each row on a working copy of the
// prebuilt database, autocommit or in one transaction.
void RunSqliteByKey(benchmark::State& state, bool sized, const char* sql,
                    const std::vector<int64_t>& rows, bool one_transaction) {
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = SqliteCopy(sized);
    TSqliteDb& db = *copy->Db;
    TSqliteStatement statement(db.Get(), sql);
    state.ResumeTiming();
    if (one_transaction) db.Exec("BEGIN;");
    for (int64_t i : rows) {
      const TZdataRow row = ZdataRow(i);
      statement.BindInt(1, row.Fid);
      statement.BindInt(2, row.Wsn);
      statement.Step();
      statement.Reset();
    }
    if (one_transaction) db.Exec("COMMIT;");
  }
  Report(state, static_cast<int64_t>(rows.size()));
}

void BM_Sqlite_Update(benchmark::State& state, bool sized) {
  RunSqliteByKey(state, sized, "UPDATE zdata SET z = z + 1 WHERE fid = ? AND wsn = ?",
                 RandomRows(Share(100), 11), false);
}

// ---------------------------------------------------------------------------
// Deleting every tenth row by key: an exclusive table / one transaction.

std::vector<int64_t> TenthRows() {
  std::vector<int64_t> rows = ShuffledNumbers(RowCount(), 99);
  rows.resize(static_cast<size_t>(Share(10)));
  return rows;
}

void BM_Strata_Delete(benchmark::State& state, bool sized) {
  const std::vector<int64_t> rows = TenthRows();
  for (auto _ : state) {
    state.PauseTiming();
    auto folder = StrataCopy();
    state.ResumeTiming();
    TZdataCursor table(folder->Path(), SizedOrNull(sized), true);
    for (int64_t i : rows) {
      const TZdataRow row = ZdataRow(i);
      if (!table.FindKey(row.Fid, row.Wsn)) throw std::runtime_error("row not found");
      table.Cursor().DeleteRecord(table.Record(), false);
    }
    table.Cursor().CloseCursor();
  }
  Report(state, static_cast<int64_t>(rows.size()));
}

void BM_Sqlite_Delete(benchmark::State& state, bool sized) {
  RunSqliteByKey(state, sized, "DELETE FROM zdata WHERE fid = ? AND wsn = ?", TenthRows(), true);
}

// ---------------------------------------------------------------------------
// Counts through filters: "ZID=1" (about 1 % of the rows), which the ByZid
// index answers, against SELECT COUNT(*) with the zid index; the same key
// range counted through the index with a cursor range (engine only, the
// yardstick of the index-answered filter); and "Z > 1000", which no index
// answers, evaluated on every record (allocations per record counted on a
// warm run). Each count adds, activates and drops its filter.

constexpr int kCountRepeats = 20;
constexpr const char* kIndexedFilter = "ZID=1";
constexpr const char* kScanFilter = "Z > 1000";

int64_t CountThroughFilter(TZdataCursor& table, const char* text) {
  strata::TDataCursor& cursor = table.Cursor();
  strata::TFilter* filter = strata::AddFilter(cursor, text, {});
  cursor.ActivateFilter(filter);
  const int64_t count = cursor.GetRecordCount();
  cursor.DropFilter(filter);
  return count;
}

void BM_Strata_FilteredCount(benchmark::State& state, bool sized) {
  TZdataCursor table(PrebuiltStrata().Strata.Path(), SizedOrNull(sized), false);
  RunReads(state, sized, kCountRepeats, [&] { return CountThroughFilter(table, kIndexedFilter); });
}

// The yardstick of the index-answered filter: the same key range walked
// through the ByZid index with a cursor range.
void BM_Strata_ZidRangeScan(benchmark::State& state, bool sized) {
  TZdataCursor table(PrebuiltStrata().Strata.Path(), SizedOrNull(sized), false, "ByZid");
  strata::TDataCursor& cursor = table.Cursor();
  cursor.InitRecord(table.Record());
  table.SetInt(kZdataZid, 1);
  std::vector<uint8_t> bound(table.Record(), table.Record() + cursor.RecordSize());
  const strata::TKeyBound key{.Data = bound.data(), .IsImage = false, .FieldCount = 1};
  cursor.SetRange(key, key);
  RunReads(state, sized, kCountRepeats, [&] { return ScanStrata(table); });
}

int64_t CountSqlite(TSqliteStatement& select) {
  if (!select.Step()) throw std::runtime_error("no count");
  const int64_t count = sqlite3_column_int64(select.Get(), 0);
  select.Reset();
  return count;
}

void BM_Sqlite_FilteredCount(benchmark::State& state, bool sized) {
  TSqliteDb db(PrebuiltSqlite(), TJournal::Wal);
  SqliteCache(db, sized);
  TSqliteStatement select(db.Get(), "SELECT COUNT(*) FROM zdata WHERE zid = 1");
  RunReads(state, sized, kCountRepeats, [&] { return CountSqlite(select); });
}

// Rows per second here are rows examined (every row of the table).
void BM_Strata_ScanCount(benchmark::State& state, bool sized) {
  TZdataCursor table(PrebuiltStrata().Strata.Path(), SizedOrNull(sized), false);
  CountThroughFilter(table, kScanFilter);  // warm: pools and caches filled
  const int64_t before = AllocationCount();
  for (auto _ : state) CountThroughFilter(table, kScanFilter);
  state.counters["allocations_per_row"] =
      static_cast<double>(AllocationCount() - before) / static_cast<double>(RowCount());
  Report(state, RowCount());
}

void BM_Sqlite_ScanCount(benchmark::State& state, bool sized) {
  TSqliteDb db(PrebuiltSqlite(), TJournal::Wal);
  SqliteCache(db, sized);
  TSqliteStatement select(db.Get(), "SELECT COUNT(*) FROM zdata WHERE z > 1000");
  CountSqlite(select);
  for (auto _ : state) CountSqlite(select);
  Report(state, RowCount());
}

}  // namespace

// Workload names: the part after the slash is the line name of scripts/bench.sh.
#define ZDATA_BENCHMARK(side, function, workload)                      \
  BENCHMARK_CAPTURE(BM_##side##_##function, workload, true)            \
      ->Iterations(1)                                                  \
      ->UseRealTime()                                                  \
      ->Unit(benchmark::kMillisecond);                                 \
  BENCHMARK_CAPTURE(BM_##side##_##function, workload##_default, false) \
      ->Iterations(1)                                                  \
      ->UseRealTime()                                                  \
      ->Unit(benchmark::kMillisecond)

#define ZDATA_WORKLOAD(function, workload)     \
  ZDATA_BENCHMARK(Strata, function, workload); \
  ZDATA_BENCHMARK(Sqlite, function, workload)

ZDATA_WORKLOAD(BulkAppend, bulk_append);
ZDATA_WORKLOAD(Posts, posts_shared);
ZDATA_WORKLOAD(PointLookup, point_lookup);
ZDATA_WORKLOAD(IndexScan, index_scan);
ZDATA_WORKLOAD(RangeScan, range_scan);
ZDATA_WORKLOAD(Update, update_random);
ZDATA_WORKLOAD(Delete, delete_tenth);
ZDATA_WORKLOAD(FilteredCount, filtered_count);
ZDATA_BENCHMARK(Strata, ZidRangeScan, zid_range_scan);
ZDATA_WORKLOAD(ScanCount, scan_count);
