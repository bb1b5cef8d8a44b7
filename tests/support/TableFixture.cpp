/*
 * Writes and deletes table records below the cursor level for tests. UnderWriteLock takes the
 * table's write lock and runs the change with the index file's change check suspended. It then
 * marks data and index dirty and flushes both headers, releasing the lock on both the normal and
 * the exception path. AppendRecord and DeleteRecord keep every index slot in use in step with the
 * data file and with the deleted-record key in the system slot. TTableHandle opens one session,
 * directory and shared table and closes them in reverse order.
 */
#include "support/TableFixture.h"

#include <stdexcept>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/files/DataFile.h"
#include "engine/files/IndexFile.h"
#include "engine/files/IndexKey.h"
#include "engine/files/IndexTree.h"
#include "engine/files/Record.h"

namespace strata_test {

using namespace strata;

namespace {

// Runs body under the table's write lock with the caches taken as current,
// then makes the change visible: counters moved, everything flushed.
template <typename TBody>
void UnderWriteLock(TDataTable& table, TBody&& body) {
  table.WriteLockTable();
  try {
    {
      // The guard sits in its own scope, so it ends before the table is marked dirty and flushed.
      TIndexFile::TNoChangeCheck no_check(table.GetIndexFile());
      body();
    }
    table.MarkTableDirty({.Data = true, .Index = true});
    table.FlushTable({.WriteDataHeader = true, .WriteIndexHeader = true});
  } catch (...) {
    table.WriteUnlockTable();
    throw;
  }
  table.WriteUnlockTable();
}

// The slots whose trees hold a key of every live record.
std::vector<int> RecordSlots(const TIndexFile& index) {
  std::vector<int> slots;
  // Every slot from kPrimaryIndexSlot to kSysDeletedSlot inclusive is checked, and unused ones are
  // skipped.
  for (int slot = kPrimaryIndexSlot; slot <= kSysDeletedSlot; ++slot) {
    if (index.IsSlotInUse(slot)) slots.push_back(slot);
  }
  return slots;
}

}  // namespace

int32_t AppendRecord(TDataTable& table, const TRecordFiller& fill) {
  int32_t number = 0;
  UnderWriteLock(table, [&] {
    TDataFile& data = table.GetDataFile();
    TIndexFile& index = table.GetIndexFile();
    TRecord* record = nullptr;
    if (!data.AllocateRecord(record)) throw std::runtime_error("record allocation refused");
    number = record->RecordNumber();
    // A slot handed back with status RecordDeleted still carries the deleted key that DeleteRecord
    // inserted, and that key must leave the system tree before the slot is reused.
    if (record->Status() == RecordDeleted) {
      // A reused slot: its deleted system key goes.
      uint8_t key[kSysDeletedKeyLength];
      BuildSysDeletedKey(record->Data(), key);
      TIndexTree(index, kSysDeletedSlot).Delete(key, number);
    }
    // The image is initialised before the filler writes to it; fields are collected from 1, so
    // fields[0] describes field 1.
    record->InitImage(true);
    std::vector<TFieldDescriptor> fields;
    for (int i = 1; i <= data.FieldCount(); ++i) fields.push_back(data.Field(i));
    TRecordImage image = record->Image();
    fill(image, fields);
    record->MarkDirty();
    for (int slot : RecordSlots(index)) {
      // Keys are built from the filled record, which is why the filler has to run before this
      // loop.
      const std::vector<uint8_t> key = index.KeyOf(slot, record->Data(), record->Size());
      TIndexTree(index, slot).Insert(key.data(), number);
    }
    // The live count moves only after every key is in place.
    index.IncLiveRecordCount();
    data.ReleaseRecord(record);
  });
  return number;
}

void DeleteRecord(TDataTable& table, int32_t record_number) {
  UnderWriteLock(table, [&] {
    TDataFile& data = table.GetDataFile();
    TIndexFile& index = table.GetIndexFile();
    TRecord* record = nullptr;
    if (!data.GetRecord(record_number, record)) throw std::runtime_error("record read refused");
    // A record that is not live is released before throwing, so it is not left held.
    if (record->Status() != RecordLive) {
      data.ReleaseRecord(record);
      throw std::runtime_error("record already deleted");
    }
    // Keys are removed while the record data still holds its live values, that is, before
    // FreeRecord.
    for (int slot : RecordSlots(index)) {
      const std::vector<uint8_t> key = index.KeyOf(slot, record->Data(), record->Size());
      TIndexTree(index, slot).Delete(key.data(), record_number);
    }
    data.FreeRecord(record);
    record->MarkDirty();
    // The deleted key is built from the data as FreeRecord left it; AppendRecord rebuilds the same
    // key from a reused slot in order to remove it.
    uint8_t key[kSysDeletedKeyLength];
    BuildSysDeletedKey(record->Data(), key);
    TIndexTree(index, kSysDeletedSlot).Insert(key, record_number);
    index.DecLiveRecordCount();
    data.ReleaseRecord(record);
  });
}

TTableHandle::TTableHandle(const std::string& folder, const std::string& table, bool exclusive,
                           const std::function<void(TDataSession&)>& configure) {
  // configure runs before the directory opens, so the session's settings apply to it.
  if (configure) configure(session_);
  directory_ = &session_.OpenDataDirectory("", folder);
  TSharedTable* shared = nullptr;
  const int32_t result = directory_->OpenSharedTable(table, {.Exclusive = exclusive}, shared);
  // The result is negated to give the engine error code that is raised.
  if (result != 0) RaiseEngineError(static_cast<TEngineErrorCode>(-result));
  table_ = static_cast<TDataTable*>(shared);
}

TTableHandle::~TTableHandle() {
  // The table closes before its directory, and the directory closes before the session member is
  // destroyed.
  if (table_ != nullptr) directory_->CloseSharedTable(table_, false);
  session_.CloseDataDirectory(directory_);
}

}  // namespace strata_test
