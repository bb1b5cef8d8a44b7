// A walk through a table whose pages and records are cached allocates
// nothing per row: neither the operation bracket (which keeps the starting
// position for a restart) nor the move to the next key copies a position
// into fresh memory. Checked for every way of stepping a cursor.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/DataCursor.h"
#include "engine/DataTable.h"
#include "engine/files/RecordImage.h"
#include "support/AllocationCounter.h"
#include "support/CursorTestBase.h"
#include "support/TableFixture.h"

namespace strata {
namespace {

using strata_test::AppendRecord;
using strata_test::kWellId;
using strata_test::kWellName;
using strata_test::kWellZid;

constexpr int kRows = 500;
constexpr int32_t kCacheBytes = 1 << 20;

class DataCursorScanAllocationsTest : public strata_test::TCursorTestBase {
 protected:
  DataCursorScanAllocationsTest() : TCursorTestBase("strata-scan-alloc") {}

  TDataCursor& FilledWell() {
    // Caches that hold the whole table, so a warm walk reads nothing.
    session_.SetMaxDataBufferSize(kCacheBytes);
    session_.SetMaxIndexBufferSize(kCacheBytes);
    CreateWell();
    TDataCursor& cursor = Open();
    for (int i = 0; i < kRows; ++i) {
      // Stored in another order than the names', so "ByName" jumps around.
      const int id = (i * 7919) % kRows + 1;
      AppendRecord(cursor.GetTable(),
                   [&](TRecordImage& image, const std::vector<TFieldDescriptor>& f) {
                     image.SetInteger(f[kWellId - 1], id);
                     image.SetString(f[kWellName - 1], "Well " + std::to_string(kRows - id));
                     image.SetInteger(f[kWellZid - 1], id % 3);
                   });
    }
    return cursor;
  }
};

struct TWalk {
  const char* Name;
  const char* Index;
  // Steps through the table; returns the rows visited.
  std::function<int(TDataCursor&, uint8_t*)> Run;
};

int Forward(TDataCursor& cursor, uint8_t* buffer) {
  int rows = 0;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(buffer) == 0) ++rows;
  return rows;
}

int Backward(TDataCursor& cursor, uint8_t* buffer) {
  int rows = 0;
  cursor.SetToEnd();
  while (cursor.GetPriorRecord(buffer) == 0) ++rows;
  return rows;
}

TEST_F(DataCursorScanAllocationsTest, WarmWalksAllocateNothingPerRow) {
  TDataCursor& cursor = FilledWell();
  const TWalk walks[] = {
      {"primary key forward", "", Forward},
      {"primary key backward", "", Backward},
      {"names forward", "ByName", Forward},
      {"names descending, backward", "ByNameDesc", Backward},
  };
  std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()));
  for (const TWalk& walk : walks) {
    SCOPED_TRACE(walk.Name);
    cursor.SetIndexName(walk.Index);
    ASSERT_EQ(walk.Run(cursor, buffer.data()), kRows);  // warms the caches
    const int64_t before = strata_test::AllocationCount();
    const int rows = walk.Run(cursor, buffer.data());
    const int64_t allocations = strata_test::AllocationCount() - before;
    EXPECT_EQ(rows, kRows);
    // Positioning at either end may allocate a little; a row may not.
    EXPECT_LT(allocations, kRows / 10) << allocations << " allocations for " << rows << " rows";
  }
}

}  // namespace
}  // namespace strata
