// Inserting rows: N records with a unique string key (the primary index) and
// an integer secondary index, in a fresh table each run, keys in a shuffled
// order. The engine allocates each record slot, fills it, inserts its keys
// into every index and writes everything back; SQLite runs the same INSERTs.
//
//   BulkInsert       all N rows in one write-lock scope / one transaction
//   InsertCommitEach every row its own write-lock scope and flush /
//                    its own autocommit transaction
//
// Strata arguments: N, cache (0 session defaults, 1 large caches).
// SQLite arguments: N, journal (0 DELETE, 1 WAL); synchronous=OFF throughout.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchTables.h"

namespace {

using namespace strata_bench;

TCacheSize CacheArg(const benchmark::State& state) {
  return state.range(1) != 0 ? TCacheSize::Large : TCacheSize::Default;
}

TJournal JournalArg(const benchmark::State& state) {
  return state.range(1) != 0 ? TJournal::Wal : TJournal::Delete;
}

// Bytes of every file in the folder (table files, or database and journal).
double FolderBytes(const std::string& folder) {
  uintmax_t total = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return static_cast<double>(total);
}

// Checks (outside the timing) that every row arrived in both indexes.
void CheckItemCount(const TBenchTable& table, int64_t n) {
  strata::TIndexTree primary(table.Index(), strata::kPrimaryIndexSlot);
  strata::TIndexTree secondary(table.Index(), strata::kFirstSecondarySlot);
  if (primary.KeyCount() != n || secondary.KeyCount() != n) {
    throw std::runtime_error("index key count differs from the rows inserted");
  }
  EndReadOperation(table.Table());
}

int64_t SqliteCount(TSqliteDb& db) {
  TSqliteStatement count(db.Get(), "SELECT count(*) FROM items");
  count.Step();
  return sqlite3_column_int64(count.Get(), 0);
}

// Shared driver of the engine runs: a fresh table per iteration, the timed
// body, then the checks and file statistics outside the timing.
template <typename TBody>
void RunStrataInsert(benchmark::State& state, TBody&& body) {
  const int64_t n = state.range(0);
  const std::vector<int64_t> numbers = ShuffledNumbers(n);
  double page_writes = 0;
  double record_writes = 0;
  double bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TTempFolder folder;
    CreateItemsTable(folder.Path());
    {
      TBenchTable table(folder.Path(), kItemsTable, CacheArg(state));
      state.ResumeTiming();
      body(table, numbers);
      state.PauseTiming();
      page_writes += static_cast<double>(table.Index().PageWrites);
      record_writes += static_cast<double>(table.Data().CacheStats().WriteCalls);
      CheckItemCount(table, n);
    }
    bytes = FolderBytes(folder.Path());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["index_writes_per_row"] =
      benchmark::Counter(page_writes / static_cast<double>(state.iterations() * n));
  state.counters["record_writes_per_row"] =
      benchmark::Counter(record_writes / static_cast<double>(state.iterations() * n));
  state.counters["file_bytes"] = benchmark::Counter(bytes);
  state.SetLabel(CacheArg(state) == TCacheSize::Large ? "large caches" : "default caches");
}

template <typename TBody>
void RunSqliteInsert(benchmark::State& state, TBody&& body) {
  const int64_t n = state.range(0);
  const std::vector<int64_t> numbers = ShuffledNumbers(n);
  double bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TTempFolder folder;
    {
      TSqliteDb db(folder.Path() + "items.db", JournalArg(state));
      db.Exec(kSqliteItemsSchema);
      state.ResumeTiming();
      body(db, numbers);
      state.PauseTiming();
      if (SqliteCount(db) != n) throw std::runtime_error("row count differs from the inserts");
    }
    bytes = FolderBytes(folder.Path());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["file_bytes"] = benchmark::Counter(bytes);
  state.SetLabel(std::string("journal_mode=") + JournalName(JournalArg(state)) +
                 " synchronous=OFF");
}

void BM_Strata_BulkInsert(benchmark::State& state) {
  RunStrataInsert(state, [](const TBenchTable& table, const std::vector<int64_t>& numbers) {
    AppendItems(table, numbers);
  });
}
BENCHMARK(BM_Strata_BulkInsert)
    ->ArgNames({"rows", "cache"})
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_Sqlite_BulkInsert(benchmark::State& state) {
  RunSqliteInsert(state, [](TSqliteDb& db, const std::vector<int64_t>& numbers) {
    InsertSqliteItems(db, numbers);
  });
}
BENCHMARK(BM_Sqlite_BulkInsert)
    ->ArgNames({"rows", "journal"})
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_Strata_InsertCommitEach(benchmark::State& state) {
  RunStrataInsert(state, [](const TBenchTable& table, const std::vector<int64_t>& numbers) {
    for (int64_t i : numbers) AppendItems(table, {i});
  });
}
BENCHMARK(BM_Strata_InsertCommitEach)
    ->ArgNames({"rows", "cache"})
    ->ArgsProduct({{10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_Sqlite_InsertCommitEach(benchmark::State& state) {
  RunSqliteInsert(state, [](TSqliteDb& db, const std::vector<int64_t>& numbers) {
    TSqliteStatement insert(db.Get(), "INSERT INTO items(key, val, payload) VALUES(?, ?, ?)");
    for (int64_t i : numbers) {
      insert.BindText(1, KeyText(i));
      insert.BindInt(2, SecondaryValue(i));
      insert.BindText(3, PayloadText(i));
      insert.Step();
      insert.Reset();
    }
  });
}
BENCHMARK(BM_Sqlite_InsertCommitEach)
    ->ArgNames({"rows", "journal"})
    ->ArgsProduct({{10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// One committed row into a table that already holds N rows: shows whether
// the cost of a commit depends on the size of the table or of the caches.
// The new keys fall at random places among the existing ones.
std::string CommitKey(const std::vector<int64_t>& order, int64_t k) {
  const int64_t n = static_cast<int64_t>(order.size());
  return KeyText(order[static_cast<size_t>(k % n)]) + "a" + std::to_string(k / n);
}

void BM_Strata_CommitOneRow(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::vector<int64_t> order = ShuffledNumbers(n, 7);
  TTempFolder folder;
  CreateItemsTable(folder.Path());
  TBenchTable table(folder.Path(), kItemsTable, CacheArg(state));
  AppendItems(table, ShuffledNumbers(n));
  const auto page_writes_before = table.Index().PageWrites;
  const auto record_writes_before = table.Data().CacheStats().WriteCalls;
  int64_t k = 0;
  for (auto _ : state) {
    const std::string key = CommitKey(order, k);
    UnderWriteLock(table.Table(), false, [&] {
      AppendLocked(table, [&](strata::TRecordImage& image) {
        image.SetString(table.Field(kItemsKeyField), key);
        image.SetInteger(table.Field(kItemsValueField), SecondaryValue(k));
        image.SetString(table.Field(kItemsPayloadField), PayloadText(k));
      });
    });
    ++k;
  }
  CheckItemCount(table, n + k);
  state.SetItemsProcessed(state.iterations());
  state.counters["index_writes_per_row"] = benchmark::Counter(
      static_cast<double>(table.Index().PageWrites - page_writes_before) / static_cast<double>(k));
  state.counters["record_writes_per_row"] = benchmark::Counter(
      static_cast<double>(table.Data().CacheStats().WriteCalls - record_writes_before) /
      static_cast<double>(k));
  state.counters["cached_records"] =
      benchmark::Counter(static_cast<double>(table.Data().CachedRecordCount()));
  state.SetLabel(CacheArg(state) == TCacheSize::Large ? "large caches" : "default caches");
}
BENCHMARK(BM_Strata_CommitOneRow)
    ->ArgNames({"rows", "cache"})
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BM_Sqlite_CommitOneRow(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::vector<int64_t> order = ShuffledNumbers(n, 7);
  TTempFolder folder;
  TSqliteDb db(folder.Path() + "items.db", JournalArg(state));
  db.Exec(kSqliteItemsSchema);
  InsertSqliteItems(db, ShuffledNumbers(n));
  TSqliteStatement insert(db.Get(), "INSERT INTO items(key, val, payload) VALUES(?, ?, ?)");
  int64_t k = 0;
  for (auto _ : state) {
    insert.BindText(1, CommitKey(order, k));
    insert.BindInt(2, SecondaryValue(k));
    insert.BindText(3, PayloadText(k));
    insert.Step();
    insert.Reset();
    ++k;
  }
  if (SqliteCount(db) != n + k) throw std::runtime_error("row count differs from the inserts");
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::string("journal_mode=") + JournalName(JournalArg(state)) +
                 " synchronous=OFF");
}
BENCHMARK(BM_Sqlite_CommitOneRow)
    ->ArgNames({"rows", "journal"})
    ->ArgsProduct({{1000, 10000, 100000}, {1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
