// TDataTable: the shared table object, the one in-memory representative of a
// physical table inside a data directory.
//
// It owns the table's data, index and BLOB file objects (and with them their
// caches and last-read headers), counts the cursors that use it, and builds
// on the byte-range locks of engine/files/LockRegions.h the protocol through
// which several processes share one table:
//   read lock    a read slot of the index file, then one of the BLOB file;
//   write lock   the data file's write semaphore, then the write regions of
//                the index and the BLOB file (a write region covers every
//                read slot, so writers and readers of all processes exclude
//                each other);
//   record lock  one lock byte per record, retried LockRetryCount times
//                LockWaitTime milliseconds apart, the read lock given up
//                during each pause so the record's holder can finish;
//   changes      the ChangeCount at the start of each file header; a moved
//                counter drops the caches of that file.
//
// Invariants:
// - the open count never goes below 0; the files are open exactly while it
//   is above 0 (or a transaction holds the table);
// - read-locked means this object holds the index read slot (and the BLOB
//   read slot when the table has BLOB fields) and the slot numbers are not 0;
//   write-locked means it holds the semaphore (unless transaction-locked) and
//   both write regions; it never holds a read slot and a write region of the
//   same file at once (its own slot would block its own region);
// - a lock sequence that is refused part-way releases the parts it took, so
//   a raised lock error leaves no lock of that sequence behind;
// - an exclusive table, or one whose files carry the read-only attribute,
//   takes no lock of its own and never re-reads its headers: nobody else can
//   write it. The files of an exclusive table hold the data file's write
//   semaphore and the write regions of the index and BLOB files from their
//   open to their close (after the deferred headers are written), so that a
//   program following only the byte-range locks stays out too; an open that
//   cannot have them fails with STRATA_OSEACCES and holds nothing
//   (TPhysicalFile);
// - a lock the operating system fails to take (rather than refuses) is
//   raised at once with the system's error code, never retried;
// - the held-lock set lists exactly the record-lock bytes this object holds.
//
// One table object serves the cursors of one session and is used by one
// thread at a time.
//
// The file objects are reached through GetDataFile/GetIndexFile/GetBlobFile.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/SharedTable.h"
#include "engine/base/EngineError.h"
#include "engine/base/PathText.h"
#include "engine/files/FieldDescriptor.h"
#include "engine/files/LockRegions.h"
#include "engine/files/TableFileOwner.h"

namespace strata {

class TDataFile;
class TIndexFile;
class TBlobFile;
class TFileHandler;
class TDataSession;
class TRecordsBitmap;
class TWriteUndo;

// What TDataTable::FlushTable does besides writing back the dirty buffers.
struct TFlushOptions {
  bool Trim = false;              // trim the caches afterwards
  bool WriteDataHeader = false;   // write the header (and advance its change counter)
  bool WriteIndexHeader = false;  // even when nothing else of it changed
  bool WriteBlobHeader = false;
  bool ForceOsFlush = false;  // flush the operating system's buffers as well
};

// The files of a table that MarkTableDirty touches.
struct TTableFileSet {
  bool Data = false;
  bool Index = false;
  bool Blob = false;
};

// What TDataTable::DiscardTableBuffers does besides dropping the caches.
struct TDiscardOptions {
  bool Trim = false;    // trim the caches afterwards
  bool Reread = false;  // re-read the headers from disk
};

class TDataTable final : public TSharedTable {
 public:
  // The record bitmaps start covering this many records and grow on demand.
  static constexpr int32_t kInitialLockSetRecords = 8192;

  TDataTable(TDataDirectory& directory, std::string name);
  // A table still open (held past its last user by a transaction) is
  // closed as its last user would close it; failures are swallowed.
  ~TDataTable() override;

  // --- life cycle (called by the data directory) ---
  // Counts one more user and opens the files on the first use. A missing
  // index file is created anew (IndexFileRecreated then answers true),
  // defining no primary or secondary index: their definitions were kept only
  // in the lost file. The first cursor builds its indexes from the records.
  // On failure the object is closed and unused again and the error passes.
  void OpenFiles() override;
  // Counts one user less. The last one flushes an exclusive table (a
  // temporary one closed with discard drops its buffers instead), releases
  // every lock the object holds and closes the files. Every step is tried;
  // the first failure is raised afterwards, with the files closed.
  void CloseFiles(bool discard) override;
  int32_t GetOpenCount() const override { return open_count_; }
  // Deletes the data and index files and the BLOB file when it exists,
  // without opening them.
  void DeleteFiles() override;
  bool HeldByTransaction() const override { return in_transaction_; }
  void JoinTransaction() override { in_transaction_ = true; }

  // --- state ---
  bool IsOpen() const { return open_; }
  bool IsReadOnly() const { return read_only_; }
  bool HasReadOnlyAttribute() const { return read_only_attribute_; }
  bool IndexFileRecreated() const { return index_recreated_; }
  bool HasBlobFields() const;
  bool IsReadLocked() const { return read_locked_; }
  bool IsWriteLocked() const { return write_locked_; }
  // Slot numbers of the held read locks (1 .. 65535), 0 when none. Kept in
  // 32 bits: a 16-bit signed slot would turn slots above 32767 negative and
  // their unlock would miss the byte that was locked.
  int32_t IndexReadSlot() const { return index_read_slot_; }
  int32_t BlobReadSlot() const { return blob_read_slot_; }
  // Some file of the table was written (or a header touched) since the flag
  // was last cleared.
  bool Written() const { return written_; }
  void ClearWritten() { written_ = false; }
  // The session whose settings this table obeys.
  TDataSession& Session() const;

  // The names of the table files: directory path, table name and extension
  // (an extension already carried by the name is replaced).
  std::string TableFileName(std::string_view extension) const;

  // --- table locks (called by cursors around each operation) ---
  // Takes the shared read lock and answers whether the table changed. Does
  // nothing (false) when the read or write lock is already held, the table
  // is transaction- or table-locked, exclusive, or has the read-only
  // attribute. A refused slot raises STRATA_LOCKTIMEOUT.
  bool ReadLockTable();
  // Releases the read slots; a refused release raises STRATA_UNLOCKFAILED.
  void ReadUnlockTable();
  // Takes the write lock and answers whether the table changed (false while
  // transaction-locked). A read lock this object holds is given up first.
  // Does nothing (false) when already write-locked, exclusive, or with the
  // read-only attribute. A refusal raises STRATA_LOCKTIMEOUT.
  bool WriteLockTable();
  // Releases the write regions and the semaphore (unless transaction-locked);
  // a refused release raises STRATA_LOCKTIMEOUT (the state is cleared).
  void WriteUnlockTable();

  // --- record locks ---
  // Locks record n, retrying LockRetryCount times LockWaitTime ms apart with
  // the read lock given up during each pause; answers whether the table
  // changed meanwhile. Record 0 (or one beyond the lockable range) and a
  // final refusal raise STRATA_RECLOCKFAILED; a failed call leaves neither
  // the read lock nor the record lock held.
  bool LockRecord(int32_t record_number);
  // Unlocks record n; a record this object did not lock, record 0 and a
  // refused unlock raise STRATA_UNLOCKFAILED. While transaction-locked the
  // unlock is deferred to the end of the transaction.
  void UnlockRecord(int32_t record_number);
  // UnlockRecord for every held record, or only those also deferred. Every
  // record is tried; the first failure is raised afterwards.
  void UnlockAllRecords(bool deferred_only = false);
  bool HoldsRecordLock(int32_t record_number) const;
  // Attempts made by the last LockRecord call (for diagnostics and tests).
  int32_t LastRecordLockAttempts() const { return last_record_lock_attempts_; }

  // --- cursor-lock set: records some cursor of this object edits ---
  bool IsCursorLocked(int32_t record_number) const;
  void MarkCursorLock(int32_t record_number);
  void UnmarkCursorLock(int32_t record_number);
  // What a cursor does to lock a record for an edit: a record another
  // cursor of this object already edits is refused with STRATA_RECLOCKFAILED
  // before any lock byte is touched; otherwise LockRecord and mark. Answers
  // whether the table changed.
  bool LockRecordForCursor(int32_t record_number);
  // Unmarks the record and unlocks it.
  void UnlockRecordForCursor(int32_t record_number);

  // --- transaction lock (SQL engine only) ---
  // Holds the write semaphore for the whole transaction so no other process
  // writes the table; readers are not blocked. A refusal raises
  // STRATA_LOCKTIMEOUT. Commit and rollback of the buffers are left to the
  // SQL engine; TransactionUnlock releases the deferred record unlocks and
  // the semaphore.
  void TransactionLock();
  void TransactionUnlock();
  bool IsTransactionLocked() const { return transaction_locked_; }

  // --- change detection and buffers ---
  // Re-reads the headers and drops the caches of every file whose change
  // counter moved: index (then also data), otherwise data, and always BLOB.
  // Answers whether any header changed. Never re-reads for an exclusive,
  // read-only-attribute or transaction-locked table.
  bool CheckForChanges();
  // Writes back dirty records, pages and blocks and the headers (those
  // asked for and those pending), flushes the operating system's buffers
  // when asked or when the session's ForceBufferFlush is set, and trims the
  // caches. Does nothing for a read-only table; inside a transaction only
  // marks the table dirty.
  void FlushTable(const TFlushOptions& options = {});
  // Advances the in-memory change counters of the named files and marks
  // their headers pending; nothing is written.
  void MarkTableDirty(const TTableFileSet& files);
  // Drops every cached record, page and block without writing; optionally
  // trims the caches and re-reads the headers.
  void DiscardTableBuffers(const TDiscardOptions& options);

  // --- undo of a failed modification ---
  // Starts saving what the next changes do to the caches and headers (see
  // TWriteUndo), so that RollbackWriteUndo can take them back without
  // writing and without losing earlier changes still waiting in the caches.
  void BeginWriteUndo();
  void CommitWriteUndo();
  void RollbackWriteUndo() noexcept;

  // --- file objects and pass-through values ---
  TDataFile& GetDataFile() const { return *data_; }
  TIndexFile& GetIndexFile() const { return *index_; }
  TBlobFile& GetBlobFile() const { return *blob_; }
  int FieldCount() const;
  int RecordSize() const;
  int BlobFieldCount() const;
  uint32_t BlobBlockSize() const;
  uint16_t LanguageId() const;
  uint16_t SortId() const;
  bool Encrypted() const;
  int32_t RecordSlotCount() const;
  int32_t ActiveRecordCount() const;
  int32_t DataChangeCount() const;
  int32_t IndexChangeCount() const;
  int32_t BlobChangeCount() const;

  // The check a file object asks for on a cache miss (without
  // StrictChangeDetection). A cursor installs its own, which takes the read
  // lock, runs CheckForChanges and resynchronises itself; without one the
  // table takes the read lock (which checks) and keeps it until the cursor
  // operation's ReadUnlockTable.
  void SetCacheMissCheck(std::function<bool()> check) { cache_miss_check_ = std::move(check); }

  // The retry rule of the write semaphore, write regions and read slots.
  TLockRetryRule LockRule;

 private:
  // What the file objects ask of their table.
  class TFileOwner final : public TTableFileOwner {
   public:
    explicit TFileOwner(TDataTable& table) : table_(table) {}
    std::string OwnerDatabaseName() const override;
    std::string OwnerTableName() const override;
    void SetWritten() override { table_.written_ = true; }
    bool ForceBufferFlush() const override;
    bool CheckForChanges() override;
    bool StrictChangeDetection() const override;
    bool TransactionLocked() const override { return table_.transaction_locked_; }
    bool TableWritten() const override { return table_.written_; }

   private:
    TDataTable& table_;
  };

  struct TBitmapDeleter {
    void operator()(TRecordsBitmap* bitmap) const;
  };
  using TBitmapPtr = std::unique_ptr<TRecordsBitmap, TBitmapDeleter>;

  [[noreturn]] void Raise(TEngineErrorCode code) const;
  // Raises code for a lock of file that was refused or failed; a failed
  // operating-system call gives the error its code.
  [[noreturn]] void RaiseLockError(TEngineErrorCode code, const TFileHandler& file) const;
  // Locking applies: the table is shared and writable by others.
  bool LocksApply() const { return !Exclusive && !read_only_attribute_; }
  bool BlobInUse() const;
  TFileHandler& DataHandler() const;
  TFileHandler& BlobHandler() const;
  void ReleaseTableLock();
  // What the last user's CloseFiles does: flush or discard, release every
  // lock, close the files; the first failure is raised afterwards.
  void CloseLastUser(bool discard);
  // Closes every file and clears the open state (never raises).
  void CloseAllFiles();
  static TBitmapPtr NewLockSet();
  static void AddToSet(TRecordsBitmap& set, int32_t record_number);

  // Index file work.
  TFileHandler& IndexHandler() const;
  // Opens the index file for the table's fields, language and encryption,
  // creating it anew when it is missing; answers whether it was recreated.
  bool OpenIndexFile(const std::vector<TFieldDescriptor>& fields, uint16_t language_id,
                     uint16_t sort_id, bool encrypted);
  void CloseIndexFile() noexcept;
  bool IndexHasPrimaryKey() const;
  bool IndexHeaderChanged();
  void DropIndexPages();
  bool FlushIndexFile(bool trim, bool write_header, bool force_os_flush);
  void TouchIndexHeader();
  void DiscardIndexBuffers(bool trim, bool reread);

  TFileOwner file_owner_;
  std::unique_ptr<TDataFile> data_;
  std::unique_ptr<TIndexFile> index_;
  std::unique_ptr<TBlobFile> blob_;
  std::unique_ptr<TWriteUndo> undo_;
  TBitmapPtr held_locks_;
  TBitmapPtr cursor_locks_;
  TBitmapPtr deferred_unlocks_;
  std::function<bool()> cache_miss_check_;

  int32_t open_count_ = 0;
  bool open_ = false;
  bool read_only_ = false;
  bool read_only_attribute_ = false;
  bool index_recreated_ = false;
  bool blob_open_ = false;
  bool unlock_pending_ = false;
  bool table_locked_ = false;
  bool read_locked_ = false;
  bool write_locked_ = false;
  int32_t index_read_slot_ = 0;
  int32_t blob_read_slot_ = 0;
  bool transaction_locked_ = false;
  bool in_transaction_ = false;
  bool written_ = false;
  int32_t last_record_lock_attempts_ = 0;
};

// Makes TDataTable the table object every session creates (unless a session
// was given its own factory). Called at engine start-up; calling it again
// does no harm.
void RegisterDataTableFactory();

}  // namespace strata
