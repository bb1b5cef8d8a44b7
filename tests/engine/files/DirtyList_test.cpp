// Write-back runs: consecutive numbers grouped into one transfer, long runs
// cut into transfers of a bounded size.
#include "engine/files/DirtyList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace strata {
namespace {

struct TEntry {
  int32_t Number = 0;
};

// (first number, count) of each run ForEachRun hands out.
std::vector<std::pair<int32_t, size_t>> Runs(const std::vector<int32_t>& numbers,
                                             size_t max_count) {
  // Every entry is stored before any pointer is taken, because push_back may reallocate entries
  // and would leave earlier pointers dangling.
  std::vector<TEntry> entries;
  for (int32_t n : numbers) entries.push_back({n});
  std::vector<TEntry*> sorted;
  for (TEntry& e : entries) sorted.push_back(&e);
  std::vector<std::pair<int32_t, size_t>> runs;
  // ForEachRun reads each entry's number through the first lambda and hands each run to the second
  // as a pointer to its first element plus a length; only the first number and the count are kept.
  ForEachRun(
      sorted, [](const TEntry* e) { return e->Number; },
      [&](TEntry* const* run, size_t count) { runs.emplace_back(run[0]->Number, count); },
      max_count);
  return runs;
}

TEST(DirtyList, RunsAreConsecutiveNumbersCutAtTheLimit) {
  using TRuns = std::vector<std::pair<int32_t, size_t>>;
  struct TCase {
    const char* Name;
    std::vector<int32_t> Numbers;
    size_t MaxCount;
    TRuns Expected;
  };
  // In "cut and gap" with a limit of 2, the run 1,2,3 is cut into {1,2} and {3}, and 5,6 after the
  // gap forms its own run, so a cut-off tail never joins the next run.
  const TCase cases[] = {
      {"nothing", {}, SIZE_MAX, {}},
      {"gaps split", {1, 2, 3, 7, 8, 10}, SIZE_MAX, {{1, 3}, {7, 2}, {10, 1}}},
      {"long run cut", {1, 2, 3, 4, 5, 6, 7}, 3, {{1, 3}, {4, 3}, {7, 1}}},
      {"limit of one", {4, 5}, 1, {{4, 1}, {5, 1}}},
      {"cut and gap", {1, 2, 3, 5, 6}, 2, {{1, 2}, {3, 1}, {5, 2}}},
  };
  for (const TCase& c : cases) {
    // The case name goes into the failure message so a mismatch shows which case failed.
    EXPECT_EQ(Runs(c.Numbers, c.MaxCount), c.Expected) << c.Name;
  }
}

TEST(DirtyList, TransferLimitKeepsWholeEntriesAndAtLeastOne) {
  // WriteRunLimit is how many entries of a size fit in kMaxWriteRunBytes: 4096 divides it exactly,
  // 33 leaves a remainder that one more entry would overflow, an entry larger than the limit still
  // gets a run of one, and a size of zero yields kMaxWriteRunBytes.
  EXPECT_EQ(WriteRunLimit(4096) * 4096, kMaxWriteRunBytes);
  EXPECT_LE(WriteRunLimit(33) * 33, kMaxWriteRunBytes);
  EXPECT_GT((WriteRunLimit(33) + 1) * 33, kMaxWriteRunBytes);
  EXPECT_EQ(WriteRunLimit(kMaxWriteRunBytes + 1), 1u);
  EXPECT_EQ(WriteRunLimit(0), kMaxWriteRunBytes);
}

}  // namespace
}  // namespace strata
