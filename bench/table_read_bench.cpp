// Reading rows of the key-value table (see BenchTables.h), built once per
// size and shared by every benchmark of the run:
//
//   PointLookup  one row by its unique string key: key image, B-tree seek,
//                record read / SELECT val FROM items WHERE key = ?
//   IndexScan    every row in key order: leaf walk of the primary index and
//                a record read per key / SELECT val FROM items ORDER BY key
//
// Argument "cache": 0 runs with the session's default cache sizes (the
// cache cannot hold the table, so misses read the files; the operating
// system's page cache keeps those reads off the disk); 1 runs with caches
// that hold the whole table and were warmed before the timing, so the read
// path touches no file at all. The counters show the file reads and the
// table read locks per row, which a warm cache keeps at 0. SQLite runs with
// its default page cache (0) or a 64 MB cache warmed the same way (1),
// journal_mode=WAL.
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

// The prebuilt tables of one size: engine files and an SQLite database in
// one temporary folder. Rows go in shuffled, or in key order (then the
// record slots and the rowids follow the key order too).
struct TPrebuilt {
  TTempFolder Folder;
  std::string SqlitePath;
};

const TPrebuilt& Prebuilt(int64_t n, bool key_order = false) {
  static std::map<std::pair<int64_t, bool>, std::unique_ptr<TPrebuilt>> built;
  std::unique_ptr<TPrebuilt>& entry = built[{n, key_order}];
  if (!entry) {
    entry = std::make_unique<TPrebuilt>();
    std::vector<int64_t> numbers = ShuffledNumbers(n);
    if (key_order) std::sort(numbers.begin(), numbers.end());
    CreateItemsTable(entry->Folder.Path());
    {
      TBenchTable table(entry->Folder.Path(), kItemsTable, TCacheSize::Large);
      AppendItems(table, numbers);
    }
    entry->SqlitePath = entry->Folder.Path() + "items.db";
    TSqliteDb db(entry->SqlitePath, TJournal::Wal);
    db.Exec(kSqliteItemsSchema);
    InsertSqliteItems(db, numbers);
  }
  return *entry;
}

bool KeyOrderArg(const benchmark::State& state) {
  return state.range(2) != 0;
}

const char* OrderLabel(const benchmark::State& state) {
  return KeyOrderArg(state) ? ", rows stored in key order" : ", rows stored shuffled";
}

TCacheSize CacheArg(const benchmark::State& state) {
  return state.range(1) != 0 ? TCacheSize::Large : TCacheSize::Default;
}

// Finds the row of a key through the primary index and returns its VAL.
class TStrataLookup {
 public:
  explicit TStrataLookup(const TBenchTable& table)
      : table_(table), scratch_(static_cast<size_t>(table.Data().RecordSize()), 0) {}

  int32_t Find(const std::string& key_text) {
    strata::TRecordImage scratch(scratch_.data(), static_cast<int>(scratch_.size()));
    scratch.SetString(table_.Field(kItemsKeyField), key_text);
    const std::vector<uint8_t> key =
        table_.Index().KeyOf(strata::kPrimaryIndexSlot, scratch_.data(), scratch_.size());
    strata::TIndexTree tree(table_.Index(), strata::kPrimaryIndexSlot);
    strata::TIndexPath path;
    bool found = false;
    // A false seek without a path is a change reported by another process:
    // the lookup starts again (bounded; nothing else writes these files).
    for (int attempt = 0; !tree.Seek(key.data(), strata::FIND_EXACT, path, &found); ++attempt) {
      if (attempt > 0) throw std::runtime_error("seek refused twice");
    }
    if (!found) throw std::runtime_error("key not found: " + key_text);
    const int32_t number = tree.EntryAt(path).RecordNumber;
    return ReadValue(table_, number);
  }

  static int32_t ReadValue(const TBenchTable& table, int32_t number) {
    strata::TRecord* record = nullptr;
    if (!table.Data().GetRecord(number, record) && !table.Data().GetRecord(number, record)) {
      throw std::runtime_error("record read refused twice");
    }
    const int32_t value = record->Image().GetInteger(table.Field(kItemsValueField));
    table.Data().ReleaseRecord(record);
    return value;
  }

 private:
  const TBenchTable& table_;
  std::vector<uint8_t> scratch_;
};

// Walks the primary index from its first key, reading each row's VAL.
// Returns the rows visited.
int64_t StrataScan(const TBenchTable& table, int64_t& sum) {
  strata::TIndexTree tree(table.Index(), strata::kPrimaryIndexSlot);
  strata::TIndexPath path;
  int64_t rows = 0;
  if (!tree.First(path)) return 0;
  do {
    sum += TStrataLookup::ReadValue(table, tree.EntryAt(path).RecordNumber);
    ++rows;
  } while (tree.Next(path));
  return rows;
}

// File activity of the engine side, read before and after the timing.
struct TFileActivity {
  double PageReads = 0;
  double RecordReads = 0;
  double ReadLocks = 0;

  static TFileActivity Of(const TBenchTable& table, double read_locks) {
    return {static_cast<double>(table.Index().PageReads),
            static_cast<double>(table.Data().CacheStats().ReadCalls), read_locks};
  }
};

void SetActivityCounters(benchmark::State& state, const TFileActivity& before,
                         const TFileActivity& after, double rows) {
  state.counters["page_reads_per_row"] =
      benchmark::Counter((after.PageReads - before.PageReads) / rows);
  state.counters["record_reads_per_row"] =
      benchmark::Counter((after.RecordReads - before.RecordReads) / rows);
  state.counters["read_locks_per_row"] =
      benchmark::Counter((after.ReadLocks - before.ReadLocks) / rows);
  state.SetLabel(CacheArg(state) == TCacheSize::Large ? "warm large caches" : "default caches");
}

void BM_Strata_PointLookup(benchmark::State& state) {
  const int64_t n = state.range(0);
  const TPrebuilt& prebuilt = Prebuilt(n);
  TBenchTable table(prebuilt.Folder.Path(), kItemsTable, CacheArg(state));
  if (CacheArg(state) == TCacheSize::Large) {
    int64_t sum = 0;
    StrataScan(table, sum);
    EndReadOperation(table.Table());
  }
  const std::vector<int64_t> order = ShuffledNumbers(n, 99);
  TStrataLookup lookup(table);
  double read_locks = 0;
  const TFileActivity before = TFileActivity::Of(table, read_locks);
  int64_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lookup.Find(KeyText(order[static_cast<size_t>(k % n)])));
    if (table.Table().IsReadLocked()) ++read_locks;
    EndReadOperation(table.Table());
    ++k;
  }
  state.SetItemsProcessed(state.iterations());
  SetActivityCounters(state, before, TFileActivity::Of(table, read_locks),
                      static_cast<double>(state.iterations()));
}
BENCHMARK(BM_Strata_PointLookup)
    ->ArgNames({"rows", "cache"})
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// Opens the prebuilt SQLite database; with the large cache it is warmed by
// reading the table and its key index once.
std::unique_ptr<TSqliteDb> OpenSqlite(const TPrebuilt& prebuilt, TCacheSize cache) {
  auto db = std::make_unique<TSqliteDb>(prebuilt.SqlitePath, TJournal::Wal);
  if (cache == TCacheSize::Large) {
    db->Exec("PRAGMA cache_size=-65536;");
    TSqliteStatement warm(db->Get(),
                          "SELECT sum(val) FROM items INDEXED BY sqlite_autoindex_items_1");
    warm.Step();
  }
  return db;
}

void BM_Sqlite_PointLookup(benchmark::State& state) {
  const int64_t n = state.range(0);
  const TPrebuilt& prebuilt = Prebuilt(n);
  auto db = OpenSqlite(prebuilt, CacheArg(state));
  TSqliteStatement select(db->Get(), "SELECT val FROM items WHERE key = ?");
  const std::vector<int64_t> order = ShuffledNumbers(n, 99);
  int64_t k = 0;
  for (auto _ : state) {
    select.BindText(1, KeyText(order[static_cast<size_t>(k % n)]));
    if (!select.Step()) throw std::runtime_error("key not found");
    benchmark::DoNotOptimize(sqlite3_column_int(select.Get(), 0));
    select.Reset();
    ++k;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(CacheArg(state) == TCacheSize::Large ? "warm 64 MB cache" : "default cache");
}
BENCHMARK(BM_Sqlite_PointLookup)
    ->ArgNames({"rows", "cache"})
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BM_Strata_IndexScan(benchmark::State& state) {
  const int64_t n = state.range(0);
  const TPrebuilt& prebuilt = Prebuilt(n, KeyOrderArg(state));
  TBenchTable table(prebuilt.Folder.Path(), kItemsTable, CacheArg(state));
  int64_t sum = 0;
  if (CacheArg(state) == TCacheSize::Large) {
    StrataScan(table, sum);
    EndReadOperation(table.Table());
  }
  double read_locks = 0;
  const TFileActivity before = TFileActivity::Of(table, read_locks);
  for (auto _ : state) {
    if (StrataScan(table, sum) != n) throw std::runtime_error("scan missed rows");
    if (table.Table().IsReadLocked()) ++read_locks;
    EndReadOperation(table.Table());
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * n);
  SetActivityCounters(state, before, TFileActivity::Of(table, read_locks),
                      static_cast<double>(state.iterations() * n));
  state.SetLabel(
      std::string(CacheArg(state) == TCacheSize::Large ? "warm large caches" : "default caches") +
      OrderLabel(state));
}
BENCHMARK(BM_Strata_IndexScan)
    ->ArgNames({"rows", "cache", "keyorder"})
    ->ArgsProduct({{10000, 100000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_Sqlite_IndexScan(benchmark::State& state) {
  const int64_t n = state.range(0);
  const TPrebuilt& prebuilt = Prebuilt(n, KeyOrderArg(state));
  auto db = OpenSqlite(prebuilt, CacheArg(state));
  TSqliteStatement select(db->Get(), "SELECT val FROM items ORDER BY key");
  int64_t sum = 0;
  for (auto _ : state) {
    int64_t rows = 0;
    while (select.Step()) {
      sum += sqlite3_column_int(select.Get(), 0);
      ++rows;
    }
    select.Reset();
    if (rows != n) throw std::runtime_error("scan missed rows");
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * n);
  state.SetLabel(
      std::string(CacheArg(state) == TCacheSize::Large ? "warm 64 MB cache" : "default cache") +
      OrderLabel(state));
}
BENCHMARK(BM_Sqlite_IndexScan)
    ->ArgNames({"rows", "cache", "keyorder"})
    ->ArgsProduct({{10000, 100000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
