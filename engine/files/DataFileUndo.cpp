// What TWriteUndo asks of TDataFile: records put back into the cache without
// writing anything.
#include <algorithm>
#include <cstring>

#include "engine/files/DataFile.h"

namespace strata {

void TDataFile::RestoreRecord(int32_t number, const uint8_t* image, bool dirty) {
  TRecord* record = FindCached(number);
  if (record == nullptr) {
    // Room for one more, so that taking the object evicts nothing.
    list_capacity_ = std::max(list_capacity_, records_.Size() + 1);
    TRecordPtr fresh = ObtainRecord(number);
    record = fresh.get();
    use_.PushTail(record);
    InsertCached(std::move(fresh));
  }
  std::memcpy(record->Data(), image, static_cast<size_t>(record->Size()));
  if (dirty) {
    record->MarkDirty();
  } else {
    record->MarkClean();
  }
}

void TDataFile::ForgetRecord(int32_t number) {
  TRecord* record = FindCached(number);
  if (record == nullptr) return;
  if (record->PinCount() > 0) {
    // Still held: it stays, but is never written beyond the restored end.
    record->MarkClean();
    return;
  }
  const TRecordPtr owned = RemoveCached(record);  // back to the arena at the end
  use_.Unlink(record);
}

}  // namespace strata
