// What a record bitmap holds, as a list the tests can compare.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/RecordsBitmap.h"

namespace strata_test {

// The numbers of the set records, in ascending order.
inline std::vector<int32_t> SetRecords(const strata::TRecordsBitmap& bitmap) {
  std::vector<int32_t> records;
  for (int32_t n = 1; n <= bitmap.GetSize(); ++n) {
    if (bitmap.Test(n)) records.push_back(n);
  }
  return records;
}

}  // namespace strata_test
