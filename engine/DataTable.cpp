#include "engine/DataTable.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <vector>

#include "engine/DataDirectory.h"
#include "engine/DataSession.h"
#include "engine/RecordsBitmap.h"
#include "engine/base/PathText.h"
#include "engine/files/BlobFile.h"
#include "engine/files/DataFile.h"
#include "engine/files/IndexFile.h"
#include "engine/files/WriteUndo.h"
#include "platform/OsFile.h"

namespace strata {

namespace {

// Runs each step of a clean-up even when an earlier one failed and keeps the
// first failure for the caller to raise afterwards.
class TFirstFailure {
 public:
  template <typename F>
  void Try(F step) {
    try {
      step();
    } catch (...) {
      if (!first_) first_ = std::current_exception();
    }
  }
  void RaiseIfAny() const {
    if (first_) std::rethrow_exception(first_);
  }

 private:
  std::exception_ptr first_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Construction and the file owner

void TDataTable::TBitmapDeleter::operator()(TRecordsBitmap* bitmap) const {
  ReturnRecordsBitmap(std::unique_ptr<TRecordsBitmap>(bitmap));
}

TDataTable::TBitmapPtr TDataTable::NewLockSet() {
  TBitmapPtr set(TakeRecordsBitmap().release());
  set->SetSize(kInitialLockSetRecords);
  return set;
}

void TDataTable::AddToSet(TRecordsBitmap& set, int32_t record_number) {
  if (record_number > set.GetSize()) {
    // Grow by doubling so that a run of new record numbers stays cheap.
    const int64_t doubled = static_cast<int64_t>(set.GetSize()) * 2;
    set.SetSize(static_cast<int32_t>(
        std::min<int64_t>(std::max<int64_t>(record_number, doubled), kMaxLockableRecord)));
  }
  set.Set(record_number);
}

TDataTable::TDataTable(TDataDirectory& directory, std::string name)
    : TSharedTable(directory, std::move(name)),
      file_owner_(*this),
      data_(std::make_unique<TDataFile>(&file_owner_)),
      index_(std::make_unique<TIndexFile>()),
      blob_(std::make_unique<TBlobFile>(&file_owner_)),
      undo_(std::make_unique<TWriteUndo>()),
      held_locks_(NewLockSet()),
      cursor_locks_(NewLockSet()),
      deferred_unlocks_(NewLockSet()) {
  index_->Owner = &file_owner_;
}

TDataTable::~TDataTable() {
  // Normally the directory has closed every user by now. A table that a
  // transaction held past its last user is closed here as its last user
  // would close it, so that no lock stays with the process-wide handle.
  if (!open_) return;
  if (in_transaction_) {
    // The directory rolled the transaction back: nothing of it may reach the
    // files, so its buffers go and the stored headers come back.
    in_transaction_ = false;
    try {
      DiscardTableBuffers({.Reread = true});
    } catch (...) {
      // The close below still releases the locks and closes the files.
    }
  }
  try {
    CloseLastUser(false);
  } catch (...) {
    // Nothing can be reported from a destructor; the files are closed.
  }
}

std::string TDataTable::TFileOwner::OwnerDatabaseName() const {
  return table_.GetDirectory().ErrorDatabaseName();
}

std::string TDataTable::TFileOwner::OwnerTableName() const {
  return table_.GetTableName();
}

bool TDataTable::TFileOwner::ForceBufferFlush() const {
  return table_.Session().GetForceBufferFlush();
}

bool TDataTable::TFileOwner::StrictChangeDetection() const {
  return table_.Session().GetStrictChangeDetection();
}

bool TDataTable::TFileOwner::CheckForChanges() {
  if (!table_.LocksApply() || table_.transaction_locked_) return false;
  if (table_.cache_miss_check_) return table_.cache_miss_check_();
  return table_.ReadLockTable();
}

TDataSession& TDataTable::Session() const {
  return GetDirectory().GetSession();
}

void TDataTable::Raise(TEngineErrorCode code) const {
  const std::string database = GetDirectory().ErrorDatabaseName();
  RaiseEngineError(code, {.DatabaseName = database, .TableName = GetTableName()});
}

void TDataTable::RaiseLockError(TEngineErrorCode code, const TFileHandler& file) const {
  const std::string database = GetDirectory().ErrorDatabaseName();
  // The raise records errno as the error's operating-system code.
  if (const int failure = file.LockFailure(); failure != 0) errno = failure;
  RaiseEngineError(code, {.DatabaseName = database, .TableName = GetTableName()});
}

TFileHandler& TDataTable::DataHandler() const {
  return *data_;
}

TFileHandler& TDataTable::BlobHandler() const {
  return *blob_;
}

bool TDataTable::HasBlobFields() const {
  return open_ && data_->BlobFieldCount() > 0;
}

bool TDataTable::BlobInUse() const {
  return blob_open_ && blob_->IsOpen;
}

std::string TDataTable::TableFileName(std::string_view extension) const {
  return strata::TableFileName(GetDirectory().GetDirectoryPath(), GetTableName(), extension);
}

// ---------------------------------------------------------------------------
// Opening and closing

void TDataTable::OpenFiles() {
  ++open_count_;
  if (open_) return;
  try {
    const TDataSession& session = Session();
    data_->FileName = TableFileName(kDataFileExtension);
    data_->InMemory = InMemory;
    data_->Exclusive = Exclusive;
    data_->Temporary = Temporary;
    data_->ReadOnly = false;
    data_->MaxDataBufferSize = session.GetMaxDataBufferSize();
    data_->MaxDataBufferCount = session.GetMaxDataBufferCount();
    data_->Open();

    std::vector<TFieldDescriptor> fields;
    fields.reserve(static_cast<size_t>(data_->FieldCount()));
    for (int position = 1; position <= data_->FieldCount(); ++position) {
      fields.push_back(data_->Field(position));
    }
    index_recreated_ =
        OpenIndexFile(fields, data_->LanguageId(), data_->SortId(), data_->Encrypted());
    data_->HasPrimaryKey = IndexHasPrimaryKey();

    blob_open_ = false;
    if (data_->BlobFieldCount() > 0) {
      blob_->FileName = TableFileName(kBlobFileExtension);
      blob_->InMemory = InMemory;
      blob_->Exclusive = Exclusive;
      blob_->Temporary = Temporary;
      blob_->ReadOnly = false;
      blob_->BlockSize = data_->BlobBlockSize();
      blob_->Encrypted = data_->Encrypted();
      blob_->MaxBlobBufferSize = session.GetMaxBlobBufferSize();
      blob_->MaxBlobBufferCount = session.GetMaxBlobBufferCount();
      blob_->Open();
      blob_open_ = true;
    }

    TFileHandler& index = IndexHandler();
    read_only_ = data_->ReadOnly || index.ReadOnly || (blob_open_ && blob_->ReadOnly);
    read_only_attribute_ = data_->ReadOnlyByAttribute || index.ReadOnlyByAttribute ||
                           (blob_open_ && blob_->ReadOnlyByAttribute);
    if (read_only_attribute_) read_only_ = true;
    index_read_slot_ = 0;
    blob_read_slot_ = 0;
    open_ = true;
  } catch (...) {
    --open_count_;
    CloseAllFiles();
    throw;
  }
}

void TDataTable::CloseAllFiles() {
  undo_->Commit();
  CloseIndexFile();
  try {
    if (blob_->IsOpen) blob_->Close();
  } catch (...) {
    // Closing a handle does not fail in a way that could be acted upon.
  }
  try {
    if (data_->IsOpen) data_->Close();
  } catch (...) {
  }
  blob_open_ = false;
  index_recreated_ = false;
  written_ = false;
  open_ = false;
  read_locked_ = false;
  write_locked_ = false;
  index_read_slot_ = 0;
  blob_read_slot_ = 0;
  table_locked_ = false;
  unlock_pending_ = false;
  transaction_locked_ = false;
  in_transaction_ = false;
  held_locks_->ClearAll();
  cursor_locks_->ClearAll();
  deferred_unlocks_->ClearAll();
}

void TDataTable::CloseFiles(bool discard) {
  if (!open_) return;
  if (open_count_ > 0) --open_count_;
  if (open_count_ > 0 || in_transaction_) return;
  CloseLastUser(discard);
}

void TDataTable::CloseLastUser(bool discard) {
  TFirstFailure failure;
  // Any transaction state is abandoned: its deferred unlocks become plain
  // unlocks and its semaphore is released with the write lock below.
  const bool held_semaphore = transaction_locked_;
  transaction_locked_ = false;
  in_transaction_ = false;

  if (Exclusive && !read_only_) {
    if (Temporary && discard) {
      failure.Try([&] { DiscardTableBuffers({.Trim = true}); });
    } else {
      failure.Try([&] { FlushTable({.Trim = true}); });
    }
  }

  failure.Try([&] {
    if (table_locked_) {
      // With every cursor gone nothing keeps the table lock pending.
      cursor_locks_->ClearAll();
      ReleaseTableLock();
    }
  });
  unlock_pending_ = false;
  failure.Try([&] { UnlockAllRecords(); });
  cursor_locks_->ClearAll();
  failure.Try([&] { ReadUnlockTable(); });
  // With the transaction state gone the write unlock releases the semaphore
  // too; without a write lock the transaction's semaphore is released here.
  if (held_semaphore && !write_locked_ && !UnlockWriteSemaphore(DataHandler())) {
    failure.Try([&] { Raise(STRATA_LOCKTIMEOUT); });
  }
  failure.Try([&] { WriteUnlockTable(); });
  CloseAllFiles();
  failure.RaiseIfAny();
}

void TDataTable::DeleteFiles() {
  // The data file always (a missing one is the error), the others when they
  // exist.
  std::vector<std::unique_ptr<TFileHandler>> files;
  for (std::string_view extension : {kDataFileExtension, kIndexFileExtension, kBlobFileExtension}) {
    auto file = std::make_unique<TFileHandler>();
    file->InMemory = InMemory;
    file->FileName = TableFileName(extension);
    if (extension == kDataFileExtension || file->Exists()) files.push_back(std::move(file));
  }
  // Each file is opened exclusively once before anything is deleted: a file
  // that another process has open, or whose protocol region another program
  // holds, refuses the whole delete instead of leaving part of the table
  // behind. Each delete then takes that region again.
  for (const auto& file : files) {
    file->Exclusive = true;
    file->Open();
    file->Close();
  }
  for (const auto& file : files) file->RemoveFile();
}

// ---------------------------------------------------------------------------
// Table locks

bool TDataTable::ReadLockTable() {
  if (!open_ || read_locked_ || write_locked_ || transaction_locked_ || table_locked_ ||
      !LocksApply()) {
    return false;
  }
  int32_t index_slot = 0;
  if (!LockReadSlot(IndexHandler(), index_slot, LockRule)) {
    RaiseLockError(STRATA_LOCKTIMEOUT, IndexHandler());
  }
  int32_t blob_slot = 0;
  if (BlobInUse() && !LockReadSlot(BlobHandler(), blob_slot, LockRule)) {
    // Leave nothing of a refused read lock behind.
    UnlockReadSlot(IndexHandler(), index_slot);
    RaiseLockError(STRATA_LOCKTIMEOUT, BlobHandler());
  }
  index_read_slot_ = index_slot;
  blob_read_slot_ = blob_slot;
  read_locked_ = true;
  return CheckForChanges();
}

void TDataTable::ReadUnlockTable() {
  if (!read_locked_) return;
  bool released = true;
  if (blob_read_slot_ != 0 && !UnlockReadSlot(BlobHandler(), blob_read_slot_)) released = false;
  if (!UnlockReadSlot(IndexHandler(), index_read_slot_)) released = false;
  // The state is cleared either way: a slot the file refuses to release is
  // not one this object holds, and keeping the flag would make every later
  // read lock a no-op without any slot.
  read_locked_ = false;
  index_read_slot_ = 0;
  blob_read_slot_ = 0;
  if (!released) Raise(STRATA_UNLOCKFAILED);
}

bool TDataTable::WriteLockTable() {
  if (!open_ || write_locked_ || !LocksApply()) return false;
  // Our own read slot lies inside the write region, and a lock is refused
  // even through its own handle: holding it would make this wait for
  // itself until every retry is spent. The read lock is not needed while
  // the write lock is held.
  ReadUnlockTable();
  const bool take_semaphore = !transaction_locked_;
  if (take_semaphore && !LockWriteSemaphore(DataHandler(), LockRule)) {
    RaiseLockError(STRATA_LOCKTIMEOUT, DataHandler());
  }
  if (!LockWriteRegion(IndexHandler(), LockRule)) {
    if (take_semaphore) UnlockWriteSemaphore(DataHandler());
    RaiseLockError(STRATA_LOCKTIMEOUT, IndexHandler());
  }
  if (BlobInUse() && !LockWriteRegion(BlobHandler(), LockRule)) {
    UnlockWriteRegion(IndexHandler());
    if (take_semaphore) UnlockWriteSemaphore(DataHandler());
    RaiseLockError(STRATA_LOCKTIMEOUT, BlobHandler());
  }
  write_locked_ = true;
  if (transaction_locked_) return false;
  return CheckForChanges();
}

void TDataTable::WriteUnlockTable() {
  if (!write_locked_) return;
  bool released = true;
  if (BlobInUse() && !UnlockWriteRegion(BlobHandler())) released = false;
  if (!UnlockWriteRegion(IndexHandler())) released = false;
  if (!transaction_locked_ && !UnlockWriteSemaphore(DataHandler())) released = false;
  write_locked_ = false;
  if (!released) Raise(STRATA_LOCKTIMEOUT);
}

// ---------------------------------------------------------------------------
// Record locks

bool TDataTable::LockRecord(int32_t record_number) {
  last_record_lock_attempts_ = 0;
  if (!open_ || !LocksApply() || table_locked_) return false;
  // Record 0 is no record; numbers outside the lock range have no lock byte
  // and could only be retried in vain.
  if (record_number <= 0 || record_number > kMaxLockableRecord) Raise(STRATA_RECLOCKFAILED);
  if (transaction_locked_ && held_locks_->Test(record_number)) return false;

  const TDataSession& session = Session();
  const int32_t retries = session.GetLockRetryCount();
  const int wait = session.GetLockWaitTime();
  bool changed = false;
  if (!session.GetStrictChangeDetection()) changed = ReadLockTable();
  for (int32_t attempt = 1;; ++attempt) {
    last_record_lock_attempts_ = attempt;
    if (LockRecordByte(DataHandler(), record_number)) {
      AddToSet(*held_locks_, record_number);
      deferred_unlocks_->Clear(record_number);
      return changed;
    }
    // A lock the system failed to take (rather than refused) is reported at
    // once: waiting cannot mend it.
    const bool failed = DataHandler().LockFailure() != 0;
    // Give the holder of the record room to finish its write.
    ReadUnlockTable();
    if (failed || attempt > retries) RaiseLockError(STRATA_RECLOCKFAILED, DataHandler());
    OsSleep(wait);
    if (ReadLockTable()) changed = true;
  }
}

void TDataTable::UnlockRecord(int32_t record_number) {
  if (unlock_pending_) {
    unlock_pending_ = false;
    ReleaseTableLock();
    return;
  }
  if (!open_ || !LocksApply() || table_locked_) return;
  if (record_number <= 0) Raise(STRATA_UNLOCKFAILED);
  if (transaction_locked_) {
    AddToSet(*deferred_unlocks_, record_number);
    return;
  }
  if (!held_locks_->Test(record_number) || !UnlockRecordByte(DataHandler(), record_number)) {
    Raise(STRATA_UNLOCKFAILED);
  }
  held_locks_->Clear(record_number);
  deferred_unlocks_->Clear(record_number);
}

void TDataTable::UnlockAllRecords(bool deferred_only) {
  std::vector<int32_t> records;
  int32_t position = 0;
  while (held_locks_->FindNext(position, 1)) {
    if (!deferred_only || deferred_unlocks_->Test(position)) records.push_back(position);
  }
  TFirstFailure failure;
  for (int32_t record : records) failure.Try([&] { UnlockRecord(record); });
  failure.RaiseIfAny();
}

bool TDataTable::HoldsRecordLock(int32_t record_number) const {
  return held_locks_->Test(record_number);
}

void TDataTable::ReleaseTableLock() {
  if (table_locked_ && cursor_locks_->Count() > 0) {
    unlock_pending_ = true;
    return;
  }
  const bool released = UnlockRecordRange(DataHandler());
  table_locked_ = false;
  if (!released) Raise(STRATA_UNLOCKFAILED);
}

bool TDataTable::IsCursorLocked(int32_t record_number) const {
  return cursor_locks_->Test(record_number);
}

void TDataTable::MarkCursorLock(int32_t record_number) {
  if (record_number > 0 && record_number <= kMaxLockableRecord) {
    AddToSet(*cursor_locks_, record_number);
  }
}

void TDataTable::UnmarkCursorLock(int32_t record_number) {
  cursor_locks_->Clear(record_number);
}

bool TDataTable::LockRecordForCursor(int32_t record_number) {
  last_record_lock_attempts_ = 0;
  if (IsCursorLocked(record_number)) Raise(STRATA_RECLOCKFAILED);
  const bool changed = LockRecord(record_number);
  MarkCursorLock(record_number);
  return changed;
}

void TDataTable::UnlockRecordForCursor(int32_t record_number) {
  UnmarkCursorLock(record_number);
  UnlockRecord(record_number);
}

// ---------------------------------------------------------------------------
// Transaction lock

void TDataTable::TransactionLock() {
  if (!open_ || transaction_locked_) return;
  in_transaction_ = true;
  if (!LocksApply()) return;
  // The write lock may already hold the semaphore; it then stays held for
  // the transaction and the write unlock leaves it alone.
  if (!write_locked_ && !LockWriteSemaphore(DataHandler(), LockRule)) {
    in_transaction_ = false;
    RaiseLockError(STRATA_LOCKTIMEOUT, DataHandler());
  }
  transaction_locked_ = true;
}

void TDataTable::TransactionUnlock() {
  in_transaction_ = false;
  if (!transaction_locked_) return;
  transaction_locked_ = false;
  TFirstFailure failure;
  failure.Try([&] { UnlockAllRecords(true); });
  deferred_unlocks_->ClearAll();
  // A write lock still held keeps the semaphore; its unlock releases it.
  if (!write_locked_ && !UnlockWriteSemaphore(DataHandler())) {
    failure.Try([&] { Raise(STRATA_LOCKTIMEOUT); });
  }
  failure.RaiseIfAny();
}

// ---------------------------------------------------------------------------
// Change detection and buffers

bool TDataTable::CheckForChanges() {
  // Nobody else writes an exclusive, read-only-attribute or transaction-
  // locked table; its in-memory counters may run ahead of the file's (headers
  // touched but not yet written), which must not read as a change.
  if (!open_ || !LocksApply() || transaction_locked_) return false;
  bool changed = false;
  if (IndexHeaderChanged()) {
    DropIndexPages();
    data_->HeaderChanged();
    data_->DropRecordCache();
    changed = true;
  } else if (data_->HeaderChanged()) {
    data_->DropRecordCache();
    changed = true;
  }
  // Checked whatever the others said: a stale BLOB header would hand out
  // blocks that another process already used.
  if (BlobInUse() && blob_->HeaderChanged()) {
    blob_->DropBlockCache();
    changed = true;
  }
  return changed;
}

void TDataTable::FlushTable(const TFlushOptions& options) {
  const bool trim = options.Trim;
  const bool write_data_header = options.WriteDataHeader;
  const bool write_index_header = options.WriteIndexHeader;
  const bool write_blob_header = options.WriteBlobHeader;
  if (!open_ || read_only_) return;
  if (in_transaction_) {
    MarkTableDirty(
        {.Data = write_data_header, .Index = write_index_header, .Blob = write_blob_header});
    return;
  }
  const bool flush = options.ForceOsFlush || Session().GetForceBufferFlush();

  bool written = data_->WriteBackRecords();
  if (data_->WriteHeader(write_data_header)) written = true;
  if (data_->WriteFieldDescriptors()) written = true;
  if (written && flush) data_->FlushToDisk();
  if (trim) data_->TrimRecordCache();
  if (written) written_ = true;

  if (FlushIndexFile(trim, write_index_header, flush)) written_ = true;

  if (BlobInUse()) {
    bool blob_written = blob_->WriteBackBlocks();
    if (blob_->WriteHeader(write_blob_header)) blob_written = true;
    if (blob_written && flush) blob_->FlushToDisk();
    if (trim) blob_->TrimBlockCache();
    if (blob_written) written_ = true;
  }
}

void TDataTable::MarkTableDirty(const TTableFileSet& files) {
  if (!open_) return;
  if (files.Data) data_->TouchHeader();
  if (files.Index) TouchIndexHeader();
  if (files.Blob && BlobInUse()) blob_->TouchHeader();
}

void TDataTable::DiscardTableBuffers(const TDiscardOptions& options) {
  const bool trim = options.Trim;
  const bool reread = options.Reread;
  if (!open_) return;
  data_->DropRecordCache();
  if (trim) data_->TrimRecordCache();
  if (reread) {
    data_->ReadHeader();
    if (data_->DescriptorsPending()) data_->ReadFieldDescriptors();
  }
  DiscardIndexBuffers(trim, reread);
  if (BlobInUse()) {
    blob_->DropBlockCache();
    if (trim) blob_->TrimBlockCache();
    if (reread) blob_->ReadHeader();
  }
}

void TDataTable::BeginWriteUndo() {
  undo_->Begin(*data_, *index_, BlobInUse() ? blob_.get() : nullptr);
}

void TDataTable::CommitWriteUndo() {
  undo_->Commit();
}

void TDataTable::RollbackWriteUndo() noexcept {
  undo_->Rollback();
}

// ---------------------------------------------------------------------------
// Pass-through values

int TDataTable::FieldCount() const {
  return data_->FieldCount();
}

int TDataTable::RecordSize() const {
  return data_->RecordSize();
}

int TDataTable::BlobFieldCount() const {
  return data_->BlobFieldCount();
}

uint32_t TDataTable::BlobBlockSize() const {
  return data_->BlobBlockSize();
}

uint16_t TDataTable::LanguageId() const {
  return data_->LanguageId();
}

uint16_t TDataTable::SortId() const {
  return data_->SortId();
}

bool TDataTable::Encrypted() const {
  return data_->Encrypted();
}

int32_t TDataTable::RecordSlotCount() const {
  return data_->RecordSlotCount();
}

int32_t TDataTable::DataChangeCount() const {
  return data_->ChangeCount();
}

int32_t TDataTable::BlobChangeCount() const {
  return BlobInUse() ? blob_->Header().ChangeCount : 0;
}

// ---------------------------------------------------------------------------

void RegisterDataTableFactory() {
  SetSharedTableFactory([](TDataDirectory& directory, const std::string& name) {
    return std::unique_ptr<TSharedTable>(std::make_unique<TDataTable>(directory, name));
  });
}

namespace {

// Whenever the shared table object is part of the program, sessions create
// it without further set-up (the factory lives in a function-local static,
// so the order of static initialisation does not matter).
[[maybe_unused]] const bool kDataTableFactoryRegistered = (RegisterDataTableFactory(), true);

}  // namespace

// ---------------------------------------------------------------------------
// The index file

TFileHandler& TDataTable::IndexHandler() const {
  return *index_;
}

bool TDataTable::OpenIndexFile(const std::vector<TFieldDescriptor>& fields, uint16_t language_id,
                               uint16_t sort_id, bool encrypted) {
  TIndexFile& index = *index_;
  const TDataSession& session = Session();
  index.Owner = &file_owner_;
  index.FileName = TableFileName(kIndexFileExtension);
  index.InMemory = InMemory;
  index.Exclusive = Exclusive;
  index.Temporary = Temporary;
  index.ReadOnly = false;
  index.Encrypted = encrypted;
  // Strict change detection and the transaction lock are asked of the owner.
  index.MaxIndexBufferSize = session.GetMaxIndexBufferSize();
  index.PrivateDir = session.GetPrivateDir();
  index.SetTableContext(fields, language_id, sort_id);
  try {
    index.Open();
    return false;
  } catch (const EStrataEngineError& error) {
    if (error.ErrorCode != STRATA_OSENOENT) throw;
  }
  // A lost index file is made anew. The index definitions were kept only in
  // the lost file's header, so the new one defines no primary key and no
  // secondary index (record order is the natural order); the first cursor
  // builds its indexes from the data file.
  index.CreateNew();
  try {
    index.SetPrimaryIndex(TIndexDescriptor());
    index.WriteIndexHeader(true);
    index.FlushToDisk();
  } catch (...) {
    index.Close();
    throw;
  }
  index.Close();
  index.Exclusive = Exclusive;
  index.ReadOnly = false;
  index.Open();
  return true;
}

void TDataTable::CloseIndexFile() noexcept {
  try {
    if (index_->IsOpen) index_->Close();
  } catch (...) {
    // Closing a handle does not fail in a way that could be acted upon.
  }
}

bool TDataTable::IndexHasPrimaryKey() const {
  return !index_->NoPrimaryKey() && index_->Descriptor(kPrimaryIndexSlot).FieldCount > 0;
}

bool TDataTable::IndexHeaderChanged() {
  return index_->HeaderChanged();
}

void TDataTable::DropIndexPages() {
  index_->DropPageCaches(false);
}

bool TDataTable::FlushIndexFile(bool trim, bool write_header, bool force_os_flush) {
  TIndexFile& index = *index_;
  const uint64_t writes_before = index.PageWrites;
  index.WriteBackPages(false);
  bool written = index.PageWrites != writes_before;
  if (index.WriteIndexHeader(write_header)) written = true;
  if (written && force_os_flush) index.FlushToDisk();
  if (trim) index.TrimPageCache();
  return written;
}

void TDataTable::TouchIndexHeader() {
  index_->TouchHeader();
  written_ = true;
}

void TDataTable::DiscardIndexBuffers(bool trim, bool reread) {
  TIndexFile& index = *index_;
  index.DropPageCaches(false);
  if (trim) index.TrimPageCache();
  if (!reread) return;
  // HeaderChanged keeps this process's temporary indexes; a header that only
  // changed in memory (same counter) is read again in full.
  if (!index.HeaderChanged() && index.IsPending()) index.ReadIndexHeader();
}

int32_t TDataTable::ActiveRecordCount() const {
  return index_->LiveRecordCount();
}

int32_t TDataTable::IndexChangeCount() const {
  return index_->Header().ChangeCount;
}

}  // namespace strata
