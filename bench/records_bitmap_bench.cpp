// Bitmap navigation: moves, positions and counts over the visible-record
// bitmap of a large table, as a natural-order cursor performs them.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "engine/RecordsBitmap.h"

namespace {

using strata::TRecordsBitmap;

// A table of `slots` records where every `gap`-th record is hidden.
TRecordsBitmap MakeVisible(int32_t slots, int32_t gap) {
  TRecordsBitmap bitmap;
  bitmap.SetSize(slots);
  bitmap.SetAll();
  for (int32_t n = gap; n <= slots; n += gap) bitmap.Clear(n);
  return bitmap;
}

void BM_StepThroughVisibleRecords(benchmark::State& state) {
  const TRecordsBitmap bitmap = MakeVisible(static_cast<int32_t>(state.range(0)), 7);
  for (auto _ : state) {
    int32_t position = 0;
    int32_t moves = 0;
    while (bitmap.FindNext(position, 1)) ++moves;
    benchmark::DoNotOptimize(moves);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StepThroughVisibleRecords)->Arg(100000)->Arg(1000000);

void BM_JumpToPositionInLargeTable(benchmark::State& state) {
  const TRecordsBitmap bitmap = MakeVisible(static_cast<int32_t>(state.range(0)), 7);
  const int32_t target = static_cast<int32_t>(state.range(0) / 2);
  for (auto _ : state) {
    int32_t position = 0;
    benchmark::DoNotOptimize(bitmap.FindNext(position, target));
    benchmark::DoNotOptimize(position);
  }
}
BENCHMARK(BM_JumpToPositionInLargeTable)->Arg(1000000);

void BM_CountAndRecNo(benchmark::State& state) {
  const TRecordsBitmap bitmap = MakeVisible(static_cast<int32_t>(state.range(0)), 3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(bitmap.Count());
    benchmark::DoNotOptimize(bitmap.CountBefore(static_cast<int32_t>(state.range(0)) - 5));
  }
}
BENCHMARK(BM_CountAndRecNo)->Arg(1000000);

}  // namespace
