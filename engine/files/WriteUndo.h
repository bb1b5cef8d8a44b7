// TWriteUndo: what one modification of a table changes in the caches and the
// in-memory headers of its data, index and BLOB files, kept so that a failed
// modification can be taken back without writing anything and without losing
// the earlier changes that still wait in the caches.
//
// Between Begin and Commit or Rollback the files report every record, index
// page and BLOB block they hand out, before the caller can change it; the
// first report of an entry saves its image and dirty flag (an entry the file
// appends is saved as new). An index page is saved without copying its
// entries: it follows the undo's change log, which keeps the steps that take
// its entry changes back, and its image is copied only before a change the
// log does not record (a split or merge, clearing, eviction) or at Rollback.
// The headers (counts, free chains, next numbers, row and owner ids, roots,
// pending flags) are saved at Begin.
//
// Invariants:
// - while active, each entry is saved at most once, and always before any
//   change to it: the saved image is the entry as it was at Begin;
// - the memory held is what one modification touched; after a large
//   modification it is released, after a small one kept for the next;
// - Rollback writes nothing and raises nothing. Afterwards the headers are
//   as at Begin, new entries are gone from the caches (the restored next
//   numbers make their slots, pages and blocks unreachable), and every other
//   saved entry holds its image again: dirty when it was dirty at Begin, is
//   dirty now, or may have reached the file changed (its file wrote back
//   something meanwhile, or evicted it). New pages and blocks of a file that
//   wrote anything meanwhile may be in it: they stay, as free pages and
//   blocks, and the file's next number stays past them, so the file never
//   holds more than its header says. (A new record slot is pinned until the
//   change is complete, so it never reaches the file before that.)
// - a file is reported to at most one undo at a time (TDataFile::Undo and
//   its siblings point here exactly while active).
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "engine/files/BlobHeader.h"
#include "engine/files/Block.h"
#include "engine/files/IndexFile.h"
#include "engine/files/IndexPage.h"
#include "engine/files/PageChangeLog.h"
#include "engine/files/TableHeader.h"

namespace strata {

class TDataFile;
class TBlobFile;
class TRecord;

class TWriteUndo final : private TPageChangeLog::TOwner {
 public:
  // Entries kept saved past a modification for reuse; more are released.
  static constexpr size_t kKeptEntries = 64;

  TWriteUndo() : page_log_(*this) {}
  TWriteUndo(const TWriteUndo&) = delete;
  TWriteUndo& operator=(const TWriteUndo&) = delete;
  // An undo still active at destruction is committed (its files forget it).
  ~TWriteUndo();

  // Starts saving for the files of one table (blob may be nullptr when the
  // table has no BLOB file in use). An undo already active is committed.
  void Begin(TDataFile& data, TIndexFile& index, TBlobFile* blob);
  bool Active() const { return data_ != nullptr; }
  // The modification succeeded: the saved images are dropped.
  void Commit();
  // The modification failed: everything saved is put back (see above).
  void Rollback() noexcept;

  // Reports from the files. created: the file has just appended the entry.
  void SaveRecord(const TRecord& record, bool created);
  void SavePage(TPage& page, bool created);
  void SaveBlock(const TBlock& block, bool created);

  // Saved entries of the current modification (for tests).
  size_t SavedCount() const { return records_.size() + page_count_ + block_count_; }

 private:
  struct TSavedRecord {
    int32_t Number = 0;
    size_t Offset = 0;  // of the image in record_bytes_
    bool Dirty = false;
    bool Created = false;
  };
  // Keys of the saved entries of one kind: looked up in a short list while
  // few (a modification usually touches a dozen), in a hash set beyond.
  class TSavedKeys {
   public:
    // False when the key is already there.
    bool Insert(uint64_t key);
    // Empties the keys; release also gives their memory back.
    void Clear(bool release);

   private:
    static constexpr size_t kListLimit = 32;
    std::vector<uint64_t> few_;
    std::unordered_set<uint64_t> many_;
  };

  void Finish();
  // A followed page is about to change in a way the log does not record:
  // its image is copied now and the logged steps taken back on the copy.
  void TakeImage(int id, const TPage& page) override;
  void RollbackRecords();
  // Restore the saved pages (blocks); appended ones are dropped unless
  // their file wrote anything meanwhile.
  void RollbackPages(bool wrote);
  void RollbackBlocks(bool wrote);

  TDataFile* data_ = nullptr;
  TIndexFile* index_ = nullptr;
  TBlobFile* blob_ = nullptr;

  TTableHeader data_header_;
  TIndexFile::TState index_state_;
  TBlobHeader blob_header_;
  // Write-back counters at Begin: a moved one means changed images may have
  // reached the file.
  int64_t data_writes_ = 0;
  uint64_t index_writes_ = 0;
  int64_t blob_writes_ = 0;

  TSavedKeys record_numbers_;
  std::vector<TSavedRecord> records_;
  std::vector<uint8_t> record_bytes_;

  // Pages by (slot, number): temporary indexes number their pages apart.
  TSavedKeys page_keys_;
  // The first page_count_ are in use. A page still following the log has its
  // slot, number, level, links and free flag here, its entries in the live
  // page (followed_[i]) and the log.
  std::vector<TPage> pages_;
  std::vector<bool> page_created_;
  std::vector<bool> page_dirty_;  // dirty flag at the first report
  std::vector<TPage*> followed_;  // nullptr once the image is here
  size_t page_count_ = 0;
  TPageChangeLog page_log_;

  TSavedKeys block_numbers_;
  std::vector<TBlock> blocks_;  // the first block_count_ are in use
  std::vector<bool> block_created_;
  size_t block_count_ = 0;
};

}  // namespace strata
