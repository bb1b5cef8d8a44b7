/*
 * Lets an application function act as a filter. For a bitmap computation, each candidate record is
 * read through the cursor into a buffer sized to the cursor's record, and the bits of deleted or
 * rejected records are cleared. A single record image is handed to the function directly.
 */
#include "engine/CallbackFilterCondition.h"

#include "engine/DataCursor.h"

namespace strata {

bool TCallbackFilterCondition::ComputeBitmap(const TRecordsBitmap& candidates,
                                             TRecordsBitmap& satisfied) {
  satisfied.Assign(candidates);
  record_.resize(static_cast<size_t>(cursor_.RecordSize()));
  int32_t record = 0;
  while (candidates.FindNext(record, 1)) {
    bool deleted = false;
    if (!cursor_.ReadRecordForFilter(record, record_.data(), deleted)) return true;
    if (deleted || !callback_(user_, cursor_, record_.data(), record)) satisfied.Clear(record);
  }
  return false;
}

bool TCallbackFilterCondition::Accepts(std::span<const uint8_t> record_image, int32_t record) {
  return callback_(user_, cursor_, record_image.data(), record);
}

}  // namespace strata
