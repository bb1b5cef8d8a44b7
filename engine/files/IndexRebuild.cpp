/*
 * Rebuilds the "Sys Deleted" index and every defined primary and secondary index by reading each
 * record slot of the data file once, in order. For each slot it builds the deleted-index key, and
 * for a live record the key of each user slot, then releases the record and inserts. A live record
 * whose key a unique index already holds goes into no user index and is listed with the first slot
 * that refused it. The whole pass runs under one TNoChangeCheck guard.
 */
#include "engine/files/IndexRebuild.h"

#include "engine/base/EngineError.h"
#include "engine/files/DataFile.h"
#include "engine/files/IndexFile.h"
#include "engine/files/IndexKey.h"
#include "engine/files/IndexTree.h"
#include "engine/files/Record.h"

namespace strata {

namespace {

// The primary and secondary indexes the header defines (temporary indexes
// are this process's own and are not rebuilt).
std::vector<int> DefinedUserSlots(const TIndexFile& index) {
  std::vector<int> slots;
  // The primary slot counts only when the file has a primary key with at least one field.
  if (!index.NoPrimaryKey() && index.Descriptor(kPrimaryIndexSlot).FieldCount > 0) {
    slots.push_back(kPrimaryIndexSlot);
  }
  // Secondary slots run from kFirstSecondarySlot through SecondaryCount; temporary ones are
  // skipped.
  for (int slot = kFirstSecondarySlot; slot <= index.Header().SecondaryCount; ++slot) {
    if (!index.Descriptor(slot).TemporaryIndex) slots.push_back(slot);
  }
  return slots;
}

// Whether a unique index already holds the key.
bool UniqueKeyTaken(TIndexFile& index, int slot, const std::vector<uint8_t>& key) {
  // A non-unique index, or one whose tree is still empty (root 0), never refuses a key.
  if (!index.Descriptor(slot).Unique || index.RootPage(slot) == 0) return false;
  TIndexPath path;
  bool found = false;
  TIndexTree(index, slot).Seek(key.data(), FIND_EXACT, path, &found);
  return found;
}

}  // namespace

TIndexRebuild RebuildIndexes(TIndexFile& index, TDataFile& data) {
  TIndexFile::TNoChangeCheck no_check(index);
  const std::vector<int> slots = DefinedUserSlots(index);
  TIndexRebuild result;
  result.RecordSlots = data.RecordSlotCount();
  TIndexTree deleted(index, kSysDeletedSlot);
  // keys[i] holds the current record's key for slots[i]; the buffers are reused from record to
  // record.
  std::vector<std::vector<uint8_t>> keys(slots.size());
  uint8_t deleted_key[kSysDeletedKeyLength];
  for (int32_t number = 1; number <= result.RecordSlots; ++number) {
    TRecord* record = nullptr;
    if (!data.GetRecord(number, record, ReadForward)) {
      RaiseEngineError(STRATA_READERR, {.TableName = data.FileName});
    }
    const bool live = record->Status() == RecordLive;
    // Built for every slot, live or not, so that each record slot gets its one "Sys Deleted"
    // entry.
    BuildSysDeletedKey(record->Data(), deleted_key);
    // Keys are computed before ReleaseRecord, while the record data is still held.
    for (size_t i = 0; live && i < slots.size(); ++i) {
      keys[i] = index.KeyOf(slots[i], record->Data(), static_cast<size_t>(record->Size()));
    }
    data.ReleaseRecord(record);
    deleted.Insert(deleted_key, number);
    if (!live) continue;
    ++result.LiveRecords;
    index.IncLiveRecordCount();
    int refused_by = -1;
    // Every unique slot is checked before any insertion, so a refused record ends up in no user
    // index at all.
    for (size_t i = 0; i < slots.size() && refused_by < 0; ++i) {
      if (UniqueKeyTaken(index, slots[i], keys[i])) refused_by = slots[i];
    }
    if (refused_by >= 0) {
      result.Unindexed.push_back({number, refused_by});
      continue;
    }
    for (size_t i = 0; i < slots.size(); ++i)
      TIndexTree(index, slots[i]).Insert(keys[i].data(), number);
  }
  return result;
}

}  // namespace strata
