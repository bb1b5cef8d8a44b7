// TDataCursor record modification: new record images, validation, append,
// modify and delete under the table's write lock, record locks for edits,
// and the write-back that makes a change visible (the cursor's open BLOB
// values are in DataCursorBlobs.cpp).
//
// Order of every modification: validation (before any lock), write lock,
// record lock, key checks in every unique index, and only then the changes:
// index keys, record slot, BLOB chains, header counters. A failure after the
// first change takes the changes back before the write lock goes, so the
// caches hold what the files hold (or what earlier changes left waiting in
// them) and nothing half-made is written by a later flush or eviction:
// - an exclusive table keeps its earlier changes in the caches until it is
//   closed; the table's write undo saves what the modification touches and
//   puts it back, without writing anything;
// - a shared table writes back its earlier changes before a modification
//   starts changing the caches (every shared modification ends with a flush,
//   so this writes nothing new), and a failure drops every dirty record,
//   page and block and re-reads the headers.
// A new record's slot is only taken from the deleted-slot chain once the key
// checks have passed.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "engine/DataCursor.h"
#include "engine/DataCursorInternal.h"
#include "engine/DataDirectory.h"
#include "engine/DataSession.h"
#include "engine/DataTable.h"
#include "engine/NewRecord.h"
#include "engine/RecordValidation.h"
#include "engine/base/ScopeGuard.h"
#include "engine/files/BlobFile.h"
#include "engine/files/Codec.h"
#include "engine/files/DataFile.h"
#include "engine/files/IndexFile.h"
#include "engine/files/IndexKey.h"
#include "engine/files/IndexTree.h"
#include "engine/files/Record.h"
#include "engine/files/RecordImage.h"
#include "engine/lang/Language.h"

namespace strata {

namespace {

// Keeps a cached record pinned for a scope; released on every exit path
// (before a failed modification drops the record cache).
class TPinnedRecord {
 public:
  explicit TPinnedRecord(TDataFile& file) : file_(file) {}
  ~TPinnedRecord() { Release(); }
  TPinnedRecord(const TPinnedRecord&) = delete;
  TPinnedRecord& operator=(const TPinnedRecord&) = delete;
  void Reset(TRecord* record) {
    Release();
    record_ = record;
  }
  void Release() {
    if (record_ != nullptr) file_.ReleaseRecord(record_);
    record_ = nullptr;
  }
  TRecord* operator->() const { return record_; }
  TRecord* Get() const { return record_; }

 private:
  TDataFile& file_;
  TRecord* record_ = nullptr;
};

// What a post changes in the cursor's BLOB buffers, kept to be put back when
// the post fails.
struct TBlobState {
  TBlobBuffer* Buffer;
  int32_t FirstBlock;
  int32_t OwnerId;
  int32_t RecordNumber;
  bool Modified;
};

// The cursor's BLOB buffers before a post.
std::vector<TBlobState> SnapshotBlobs(const std::vector<std::unique_ptr<TBlobBuffer>>& blobs) {
  std::vector<TBlobState> states;
  for (const auto& buffer : blobs) {
    if (buffer) {
      states.push_back({buffer.get(), buffer->FirstBlock, buffer->OwnerId, buffer->RecordNumber,
                        buffer->Modified});
    }
  }
  return states;
}

// A failed post leaves the buffers and the caller's image as they were: the
// blocks it wrote were dropped with the caches.
void RestoreAfterFailedPost(const std::vector<TBlobState>& states,
                            const std::vector<uint8_t>& original, uint8_t* record) {
  for (const TBlobState& state : states) {
    state.Buffer->FirstBlock = state.FirstBlock;
    state.Buffer->OwnerId = state.OwnerId;
    state.Buffer->RecordNumber = state.RecordNumber;
    state.Buffer->Modified = state.Modified;
  }
  std::memcpy(record, original.data(), original.size());
}

}  // namespace

// ---------------------------------------------------------------------------
// Small helpers

bool TDataCursor::LocksRecords() const {
  return !exclusive_ && !no_locking_;
}

void TDataCursor::CheckWritable() const {
  RequireOpen();
  if (read_only_) Raise(STRATA_OSEACCES);
}

void TDataCursor::ValidateRecord(const uint8_t* record) const {
  if (!HasValidityChecks(fields_)) return;
  const TValidationFailure failure =
      CheckRecordValues(fields_, language_id_, sort_id_, record, record_size_);
  if (!failure.Failed()) return;
  const std::string database = directory_.ErrorDatabaseName();
  const std::string field = fields_[static_cast<size_t>(failure.FieldIndex)].Name;
  RaiseEngineError(failure.Code,
                   {.DatabaseName = database, .TableName = table_name_, .FieldName = field});
}

// The indexes that hold a key of every live record: the primary index when
// the table has a primary key, then every secondary index.
std::vector<int> TDataCursor::KeySlots() const {
  const TIndexFile& index = Index();
  std::vector<int> slots;
  if (!index.NoPrimaryKey() && index.Descriptor(kPrimaryIndexSlot).FieldCount > 0) {
    slots.push_back(kPrimaryIndexSlot);
  }
  for (int slot = 1; slot <= index.Header().SecondaryCount && slot <= kLastSecondarySlot; ++slot) {
    slots.push_back(slot);
  }
  return slots;
}

bool TDataCursor::SlotKeyExists(int slot, const std::vector<uint8_t>& key) {
  TIndexFile& index = Index();
  if (index.RootPage(slot) == 0) return false;
  TIndexTree tree(index, slot);
  TIndexPath path;
  bool found = false;
  // Under the write lock the caches are current; an empty path means an
  // empty tree.
  if (!tree.Seek(key.data(), FIND_EXACT, path, &found) || path.Steps.empty()) return false;
  return found;
}

void TDataCursor::InitRecord(uint8_t* buffer) {
  RequireOpen();
  InitRecordImage(fields_, language_id_, sort_id_, buffer, record_size_);
}

const TFieldDescriptor& TDataCursor::FieldAt(int field_number) const {
  RequireOpen();
  if (field_number < 1 || field_number > FieldCount()) Raise(STRATA_OUTOFRANGE);
  const TFieldDescriptor& field = fields_[static_cast<size_t>(field_number - 1)];
  std::vector<uint8_t> probe(static_cast<size_t>(record_size_));
  if (!TRecordImage(probe.data(), record_size_).FieldFits(field)) Raise(STRATA_FILECORRUPT);
  return field;
}

bool TDataCursor::GetFieldValue(int field_number, const uint8_t* record, uint8_t* value) const {
  const TFieldDescriptor& field = FieldAt(field_number);
  if (field.IsAutoIncField()) {
    if (value != nullptr) std::memcpy(value, record + kRecordOffRowId, sizeof(int32_t));
    return true;
  }
  if (field.IsComputed) return false;
  if (value != nullptr) std::memcpy(value, record + FieldValueOffset(field), field.PhysicalSize);
  return record[field.Offset] == kFieldPresent;
}

void TDataCursor::SetFieldValue(int field_number, uint8_t* record, const uint8_t* value) {
  const TFieldDescriptor& field = FieldAt(field_number);
  if (field.IsComputed) return;
  TRecordImage image(record, record_size_);
  if (value == nullptr) {
    image.SetNull(field);
    return;
  }
  if (field.IsAutoIncField()) {
    image.SetRowId(DecodeI32LE(value));
    return;
  }
  switch (field.DataType) {
    case TypeString: {
      const auto* text = reinterpret_cast<const char*>(value);
      const uint16_t language = language_id_;
      const uint16_t sort = sort_id_;
      image.SetString(field, std::string_view(text, strnlen(text, field.Size)),
                      [language, sort](std::string_view given, bool upper) {
                        std::string mapped(given);
                        if (upper) {
                          LanguageUpperCase(language, sort, mapped);
                        } else {
                          LanguageLowerCase(language, sort, mapped);
                        }
                        return mapped;
                      });
      return;
    }
    case TypeBoolean:
      image.SetBoolean(field, DecodeU16LE(value));
      return;
    case TypeBlob: {
      std::memcpy(record + FieldValueOffset(field), value, field.PhysicalSize);
      const bool present =
          std::any_of(value, value + field.PhysicalSize, [](uint8_t b) { return b != 0; });
      record[field.Offset] = present ? kFieldPresent : kFieldNull;
      return;
    }
    default:
      std::memcpy(record + FieldValueOffset(field), value, field.PhysicalSize);
      record[field.Offset] = kFieldPresent;
      return;
  }
}

uint16_t TDataCursor::CloneCurRecord(uint8_t* buffer) {
  return Run([&]() -> uint16_t {
    if (bof_ || eof_) return Fail(STRATA_NOCURRREC, buffer);
    ReadCurrent(nullptr, false);
    std::memset(buffer, 0, static_cast<size_t>(record_size_));
    TRecordImage clone(buffer, record_size_);
    clone.CopyFieldArea(record_.data());
    if (suppress_auto_inc_) clone.SetRowId(TRecordImage(record_.data(), record_size_).RowId());
    // Each BLOB value becomes a new value of its own: a copy that the post
    // writes into a chain of its own.
    for (const TFieldDescriptor& field : fields_) {
      if (!field.IsBlobField() || !TRecordImage(buffer, record_size_).FieldFits(field)) continue;
      const TBlobReference reference = TRecordImage(buffer, record_size_).GetBlobReference(field);
      TRecordImage(buffer, record_size_).SetBlobReference(field, TBlobReference{});
      if (reference.FirstBlock <= 0) continue;
      const auto open = static_cast<int>(
          std::count_if(blobs_.begin(), blobs_.end(), [](const auto& b) { return b != nullptr; }));
      if (open >= kMaxOpenBlobs) return STRATA_OPENBLOBLIMIT;
      auto copy = std::make_unique<TBlobBuffer>();
      copy->Cursor = this;
      copy->FieldNumber = field.FieldNo;
      copy->FirstBlock = reference.FirstBlock;
      copy->OwnerId = reference.OwnerId;
      copy->LoadBlob(table_->GetBlobFile());
      copy->FirstBlock = 0;
      copy->OwnerId = 0;
      copy->Modified = true;
      copy->AddOpen();
      const bool present = copy->Length() != 0;
      StoreBlobHandle(buffer, field, AddBlobBuffer(std::move(copy)), present);
    }
    return 0;
  });
}

// ---------------------------------------------------------------------------
// The write bracket

void TDataCursor::EndWrite() {
  table_->WriteUnlockTable();
}

// Runs body(dirty) between BeginWrite and EndWrite. body calls StartChanges
// right before its first change of a cached record, page, block or header;
// a failure after that takes the changes back while the write lock is still
// held.
template <typename TBody>
void TDataCursor::RunWrite(TBody&& body) {
  RequireOpen();
  TOperation operation(*this);
  for (int attempt = 0;; ++attempt) {
    try {
      Synchronise();
      break;
    } catch (const TRestartSignal&) {
      // Another process changed the table under the resynchronisation; the
      // write lock below settles it.
      if (attempt + 1 >= kMaxRestarts) Raise(STRATA_LOCKTIMEOUT);
    }
  }
  const bool changed = table_->WriteLockTable();
  bool dirty = false;
  {
    TOnFailure end_write([&] { EndWrite(); });
    TOnFailure drop_changes([&] {
      if (!dirty || table_->HeldByTransaction()) return;
      if (exclusive_) {
        // Nothing to take back once the change is complete (committed).
        table_->RollbackWriteUndo();
      } else {
        table_->DiscardTableBuffers({.Reread = true});
      }
      Resynchronise();
    });
    // Under the write lock the caches are known to be current.
    TIndexFile::TNoChangeCheck no_check(Index());
    if (changed || CountersDiffer()) Resynchronise();
    body(dirty);
  }
  EndWrite();
  operation.Finish();
}

void TDataCursor::StartChanges(bool& dirty) {
  if (exclusive_ && !table_->HeldByTransaction()) {
    table_->BeginWriteUndo();
  } else {
    // Earlier changes still waiting in the caches go out first.
    table_->FlushTable();
  }
  dirty = true;
}

void TDataCursor::FlushBuffers(const TFlushOptions& options, bool write_through) {
  RequireOpen();
  if (exclusive_ && !write_through) {
    table_->MarkTableDirty({.Data = options.WriteDataHeader,
                            .Index = options.WriteIndexHeader,
                            .Blob = options.WriteBlobHeader});
  } else {
    // The header flags force the headers (and with them their change
    // counters) out; pending headers are written in any case.
    table_->FlushTable(options);
  }
  CopyCounters();
}

void TDataCursor::FinishWrite(bool keys_changed, bool blob_written) {
  if (BeforeWriteBackHook) BeforeWriteBackHook();
  // Shared: the record and the named headers are written at once and their
  // change counters move, so every other cursor and process
  // re-synchronises. Exclusive: the headers are only marked dirty.
  FlushBuffers(
      {.WriteDataHeader = true, .WriteIndexHeader = keys_changed, .WriteBlobHeader = blob_written});
  // The change is complete: what follows only places the cursor.
  table_->CommitWriteUndo();
}

// Places the cursor on the record just written (natural order: by record
// number, otherwise by its key in the current index).
void TDataCursor::RepositionOn(const uint8_t* record, int32_t record_number) {
  // The bitmaps follow the one record written instead of being rebuilt.
  RecomputeRangePositions();
  const std::vector<uint8_t> key = BuildKey(record);
  if (bitmaps_.GetNavigation()) {
    bitmaps_.RecordWritten(record_number, table_->RecordSlotCount(), RangeActive(),
                           !NaturalOrder() && KeyInRange(key));
    FilterRecordWritten(record, record_number);
    CombineBitmaps();
  }
  if (NaturalOrder()) {
    GoToRecordNumber(record_number);
  } else {
    SearchKey(key.data(), true, false);
    if (eof_ && !bof_ && !GoLast()) SetNoRecords();
    if (eof_ && !bof_) eof_ = false;
  }
  if (!(bof_ || eof_)) ReadCurrent(nullptr, false);
}

// ---------------------------------------------------------------------------
// Record locks

void TDataCursor::LockRecordForEdit(int32_t record_number) {
  RequireOpen();
  if (!LocksRecords()) return;
  if (record_number == 0) record_number = pos_.Record;
  if (record_number <= 0) Raise(STRATA_NOCURRREC);
  const bool changed = table_->LockRecordForCursor(record_number);
  locked_record_ = record_number;
  if (changed || CountersDiffer()) Resynchronise();
}

void TDataCursor::UnlockRecordForEdit(int32_t record_number) {
  RequireOpen();
  if (!LocksRecords()) return;
  if (record_number == 0) record_number = locked_record_ != 0 ? locked_record_ : pos_.Record;
  // Only the lock this cursor holds: another cursor's edit of the record
  // keeps its lock.
  if (record_number <= 0 || locked_record_ != record_number) return;
  locked_record_ = 0;
  if (table_->IsCursorLocked(record_number)) table_->UnlockRecordForCursor(record_number);
}

void TDataCursor::ReleaseEditState() {
  if (IsOpen() && locked_record_ != 0) {
    const int32_t record = locked_record_;
    locked_record_ = 0;
    try {
      if (table_->IsCursorLocked(record)) table_->UnlockRecordForCursor(record);
    } catch (...) {
      // Closing goes on; the table object releases its locks with its files.
    }
  }
  changed_by_other_ = false;
  blobs_.clear();
  engine_blobs_.clear();
}

void TDataCursor::CancelRecord() {
  RequireOpen();
  if (table_->Session().GetLockProtocol() == lpOptimistic) {
    changed_by_other_ = false;
    return;
  }
  if (locked_record_ != 0) UnlockRecordForEdit(locked_record_);
}

uint16_t TDataCursor::GetCurRecordForEdit(uint8_t* buffer) {
  RequireOpen();
  const bool optimistic = table_->Session().GetLockProtocol() == lpOptimistic;
  std::vector<uint8_t> copy;
  if (buffer != nullptr) copy.assign(buffer, buffer + record_size_);
  int32_t locked = 0;
  TOnFailure unlock([&] {
    if (locked != 0) UnlockRecordForEdit(locked);
  });
  return Run([&]() -> uint16_t {
    if (bof_ && eof_) return Fail(STRATA_NOCURRREC, buffer);
    if (bof_) return Fail(STRATA_BOF, buffer);
    if (eof_) return Fail(STRATA_EOF, buffer);
    const int32_t record = pos_.Record;
    if (!optimistic && locked == 0 && LocksRecords()) {
      LockRecordForEdit(record);
      locked = record;
    }
    // The stored record as it is now (a record deleted meanwhile leaves the
    // cursor on another record, which differs as well).
    const bool moved = bof_ || eof_ || pos_.Record != record;
    if (!moved) ReadCurrent(nullptr, false);
    if (!exclusive_ && (moved || (!copy.empty() && copy != record_))) {
      Raise(STRATA_KEYORRECDELETED);
    }
    if (buffer != nullptr) std::memcpy(buffer, record_.data(), record_.size());
    return 0;
  });
}

// ---------------------------------------------------------------------------
// BLOB values written with a record

void TDataCursor::WriteRecordBlobs(uint8_t* record, int32_t record_number, bool& blob_written) {
  for (const TFieldDescriptor& field : fields_) {
    if (!field.IsBlobField() || !TRecordImage(record, record_size_).FieldFits(field)) continue;
    const int32_t word = BlobValueWord(record, field);
    if (word >= 0) continue;
    // A handle in the image must be one of this cursor's buffers, opened for
    // this field of this record (or of a new record).
    const int64_t handle = -static_cast<int64_t>(word);
    if (handle > static_cast<int64_t>(blobs_.size()) || !blobs_[handle - 1]) {
      Raise(STRATA_MEMOCORRUPT);
    }
    TBlobBuffer& buffer = *blobs_[handle - 1];
    if (buffer.FieldNumber != field.FieldNo ||
        (buffer.RecordNumber != 0 && buffer.RecordNumber != record_number)) {
      Raise(STRATA_MEMOCORRUPT);
    }
    if (buffer.Modified) {
      TBlobFile& blob = table_->GetBlobFile();
      buffer.OwnerId = table_->GetDataFile().NextBlobOwnerId();
      if (buffer.Length() == 0) {
        buffer.DiscardBlob(blob);
        buffer.Modified = false;
      } else {
        buffer.SaveBlob(blob);
      }
      blob_written = true;
    }
    buffer.RecordNumber = record_number;
    TBlobReference reference;
    reference.FirstBlock = buffer.FirstBlock;
    reference.OwnerId = buffer.FirstBlock != 0 ? buffer.OwnerId : 0;
    TRecordImage(record, record_size_).SetBlobReference(field, reference);
  }
}

void TDataCursor::ReleaseRecordBlobs(int32_t record_number, bool engine_only) {
  for (size_t i = 0; i < blobs_.size(); ++i) {
    if (!blobs_[i] || blobs_[i]->RecordNumber != record_number) continue;
    if (engine_only && !engine_blobs_[i]) continue;
    blobs_[i].reset();
    engine_blobs_[i] = false;
  }
}

// ---------------------------------------------------------------------------
// Append, modify, delete

void TDataCursor::AppendRecord(uint8_t* record, bool reposition) {
  CheckWritable();
  ValidateRecord(record);
  const std::vector<TBlobState> blob_states = SnapshotBlobs(blobs_);
  const std::vector<uint8_t> original(record, record + record_size_);
  try {
    RunWrite([&](bool& dirty) {
      TDataFile& data = table_->GetDataFile();
      TIndexFile& index = Index();
      // The slot is chosen here but taken from the deleted-slot chain only
      // once the key checks have passed.
      const bool reuse = data.HasPrimaryKey && data.FirstFreeRecord() != 0;
      const int32_t number = reuse ? data.FirstFreeRecord() : data.NextRecordNumber();
      bool locked = false;
      const int saved_index = index_number_;
      {
        TOnFailure unlock([&] {
          if (locked) table_->UnlockRecordForCursor(number);
        });
        TOnFailure restore_index([&] { LoadIndex(saved_index); });
        if (LocksRecords()) {
          table_->LockRecordForCursor(number);
          locked = true;
        }
        TRecordImage image(record, record_size_);
        int32_t row_id = image.RowId();
        if (!suppress_auto_inc_) {
          row_id = data.LastRowId() == kMaxSequenceId ? 1 : data.LastRowId() + 1;
        }
        image.MakeLive(number, row_id);

        // Key checks in every unique index before anything changes, with
        // one key buffer for all of them.
        std::vector<uint8_t> key;
        for (const int slot : KeySlots()) {
          if (slot != kPrimaryIndexSlot && !index.Layout(slot).Unique) continue;
          index.KeyOf(slot, record, static_cast<size_t>(record_size_), key);
          if (SlotKeyExists(slot, key)) Raise(STRATA_KEYVIOL, index.Descriptor(slot).Name);
        }
        if (suppress_auto_inc_) {
          index.KeyOf(kSysDeletedSlot, record, static_cast<size_t>(record_size_), key);
          if (SlotKeyExists(kSysDeletedSlot, key)) {
            Raise(STRATA_KEYVIOL, index.Descriptor(kSysDeletedSlot).Name);
          }
        }

        StartChanges(dirty);
        TPinnedRecord slot(data);
        TRecord* raw = nullptr;
        if (!data.AllocateRecord(raw)) Raise(STRATA_LOCKTIMEOUT);
        slot.Reset(raw);
        if (raw->RecordNumber() != number) Raise(STRATA_FILECORRUPT);
        if (raw->Status() == RecordDeleted &&
            !RemoveDeletedSlotKey(index, raw->Data(), static_cast<size_t>(raw->Size()), number)) {
          Raise(STRATA_INDEXCORRUPT);
        }
        raw->InitImage(!suppress_auto_inc_);
        if (suppress_auto_inc_) {
          data.SetLastRowId(std::max(data.LastRowId(), row_id));
        } else if (raw->RowId() != row_id) {
          Raise(STRATA_FILECORRUPT);
        }
        bool blob_written = false;
        WriteRecordBlobs(record, number, blob_written);
        raw->CopyFieldArea(record);
        raw->SetRowId(row_id);
        raw->MarkDirty();
        InsertRecordKeys(index, raw->Data(), static_cast<size_t>(raw->Size()), number);
        std::memcpy(record, raw->Data(), static_cast<size_t>(record_size_));
        slot.Release();
        FinishWrite(true, blob_written);
        record_.assign(record, record + record_size_);

        LoadIndex(saved_index);
        if (reposition) {
          RepositionOn(record, number);
        } else {
          Resynchronise();
        }
      }
      if (locked) table_->UnlockRecordForCursor(number);
    });
  } catch (...) {
    RestoreAfterFailedPost(blob_states, original, record);
    throw;
  }
}

void TDataCursor::ModifyRecord(uint8_t* record, bool unlock_after, bool reposition) {
  CheckWritable();
  ValidateRecord(record);
  const bool optimistic = table_->Session().GetLockProtocol() == lpOptimistic;
  // The record as read when the edit started.
  const std::vector<uint8_t> as_read = record_;
  const std::vector<TBlobState> blob_states = SnapshotBlobs(blobs_);
  const std::vector<uint8_t> original(record, record + record_size_);
  try {
    RunWrite([&](bool& dirty) {
      if (bof_ || eof_) Raise(STRATA_NOCURRREC);
      const int32_t number = pos_.Record;
      TDataFile& data = table_->GetDataFile();
      TIndexFile& index = Index();
      bool optimistic_lock = false;
      const int saved_index = index_number_;
      {
        TOnFailure restore_index([&] { LoadIndex(saved_index); });
        TOnFailure unlock([&] {
          if (optimistic_lock) UnlockRecordForEdit(number);
        });
        ReadCurrent(nullptr, false);
        if (optimistic && !exclusive_) {
          if (changed_by_other_ || record_ != as_read) {
            changed_by_other_ = true;
            Raise(STRATA_KEYORRECDELETED);
          }
          if (LocksRecords()) {
            LockRecordForEdit(number);
            optimistic_lock = true;
          }
        } else if (LocksRecords() && table_->IsCursorLocked(number) && locked_record_ != number) {
          // Another cursor of this table edits the record.
          Raise(STRATA_RECLOCKFAILED);
        }
        // The stored record: what the old keys are built from.
        const std::vector<uint8_t> stored = record_;
        if (stored[kRecordOffStatus] != RecordLive) Raise(STRATA_KEYORRECDELETED);
        TRecordImage image(record, record_size_);
        int32_t row_id = DecodeI32LE(stored.data() + kRecordOffRowId);
        if (suppress_auto_inc_) row_id = image.RowId();
        image.MakeLive(number, row_id);

        // Key checks: only indexes whose key changes.
        struct TKeyChange {
          int Slot;
          std::vector<uint8_t> Old;
          std::vector<uint8_t> New;
        };
        std::vector<TKeyChange> changes;
        std::vector<int> slots = KeySlots();
        if (suppress_auto_inc_) slots.push_back(kSysDeletedSlot);
        for (const int slot : slots) {
          std::vector<uint8_t> old_key =
              index.KeyOf(slot, stored.data(), static_cast<size_t>(record_size_));
          std::vector<uint8_t> new_key =
              index.KeyOf(slot, record, static_cast<size_t>(record_size_));
          if (old_key == new_key) continue;
          const bool unique =
              slot == kPrimaryIndexSlot || slot == kSysDeletedSlot || index.Layout(slot).Unique;
          if (unique && SlotKeyExists(slot, new_key)) {
            Raise(STRATA_KEYVIOL, index.Descriptor(slot).Name);
          }
          changes.push_back({slot, std::move(old_key), std::move(new_key)});
        }

        StartChanges(dirty);
        if (suppress_auto_inc_) data.SetLastRowId(std::max(data.LastRowId(), row_id));
        for (const TKeyChange& change : changes) {
          TIndexTree tree(index, change.Slot);
          if (!tree.Delete(change.Old.data(), number)) Raise(STRATA_INDEXCORRUPT);
          tree.Insert(change.New.data(), number);
        }
        bool blob_written = false;
        WriteRecordBlobs(record, number, blob_written);
        TPinnedRecord slot(data);
        TRecord* raw = nullptr;
        if (!data.GetRecord(number, raw, ReadForward)) Raise(STRATA_LOCKTIMEOUT);
        slot.Reset(raw);
        raw->CopyFieldArea(record);
        raw->SetRowId(row_id);
        raw->MarkDirty();
        std::memcpy(record, raw->Data(), static_cast<size_t>(record_size_));
        slot.Release();
        FinishWrite(!changes.empty(), blob_written);
        record_.assign(record, record + record_size_);
        if (!optimistic && unlock_after) UnlockRecordForEdit(number);
      }
      if (optimistic_lock) UnlockRecordForEdit(number);
      LoadIndex(saved_index);
      if (reposition) {
        RepositionOn(record, number);
      } else {
        Resynchronise();
      }
    });
  } catch (...) {
    RestoreAfterFailedPost(blob_states, original, record);
    throw;
  }
}

void TDataCursor::DeleteRecord(const uint8_t* record, bool reposition) {
  CheckWritable();
  RunWrite([&](bool& dirty) {
    if (bof_ || eof_) Raise(STRATA_NOCURRREC);
    const int32_t number = pos_.Record;
    TDataFile& data = table_->GetDataFile();
    TIndexFile& index = Index();
    bool locked = false;
    const int saved_index = index_number_;
    {
      TOnFailure unlock([&] {
        if (locked) UnlockRecordForEdit(number);
      });
      TOnFailure restore_index([&] { LoadIndex(saved_index); });
      ReadCurrent(nullptr, false);
      if (LocksRecords() && table_->IsCursorLocked(number)) {
        if (locked_record_ != number) Raise(STRATA_RECLOCKFAILED);
        locked = true;
      } else {
        const bool same =
            record == nullptr || std::memcmp(record, record_.data(), record_.size()) == 0;
        if (!exclusive_ && !same) Raise(STRATA_KEYORRECDELETED);
        if (LocksRecords()) {
          LockRecordForEdit(number);
          locked = true;
        }
      }
      if (record_[kRecordOffStatus] != RecordLive) Raise(STRATA_KEYORRECDELETED);

      StartChanges(dirty);
      TPinnedRecord slot(data);
      TRecord* raw = nullptr;
      if (!data.GetRecord(number, raw, ReadForward)) Raise(STRATA_LOCKTIMEOUT);
      slot.Reset(raw);
      if (!DeleteRecordKeys(index, raw->Data(), static_cast<size_t>(raw->Size()), number)) {
        Raise(STRATA_INDEXCORRUPT);
      }
      // The record's BLOB values release their blocks.
      bool blob_written = false;
      for (const TFieldDescriptor& field : fields_) {
        if (!field.IsBlobField() || !raw->Image().FieldFits(field)) continue;
        const TBlobReference reference = raw->Image().GetBlobReference(field);
        if (reference.FirstBlock <= 0) continue;
        TBlobBuffer value;
        value.Cursor = this;
        value.FirstBlock = reference.FirstBlock;
        value.OwnerId = reference.OwnerId;
        value.DiscardBlob(table_->GetBlobFile());
        blob_written = true;
      }
      data.FreeRecord(raw);
      raw->MarkDirty();
      slot.Release();
      FinishWrite(true, blob_written);
      // Buffers of the deleted record have nothing left to refer to.
      ReleaseRecordBlobs(number, true);
      LoadIndex(saved_index);
      if (reposition) {
        RecomputeRangePositions();
        if (bitmaps_.GetNavigation()) {
          bitmaps_.RecordDeleted(number);
          FilterRecordDeleted(number);
        }
        if (NaturalOrder()) {
          GoToRecordNumber(number);
          if (!(bof_ || eof_)) ReadCurrent(nullptr, false);
        } else {
          // The following record, found by the deleted record's key.
          const std::vector<uint8_t> key = BuildKey(record_.data());
          SearchKey(key.data(), true, false);
          if (!(bof_ || eof_)) ReadCurrent(nullptr, false);
        }
      } else {
        Resynchronise();
      }
    }
    if (locked) UnlockRecordForEdit(number);
  });
}

}  // namespace strata
