// TBlobFile: the BLOB file (".BLB") of a table and its block cache.
//
// A BLOB value is a chain of fixed-size blocks (see TBlobBlockHeader); the
// record holds the first block number and the value's owner id. Deleted
// blocks form a free chain headed by the header's FirstFreeBlock, reused
// last-freed first. Invariants of the cache:
//  - every cached block carries a number in 1 .. NextBlockNumber - 1 and
//    appears once in the block map and once in the use list, and on the
//    dirty list exactly while it is dirty;
//  - a pinned block is never evicted or refreshed; dirty blocks reach the
//    file only through WriteBackBlocks;
//  - every number read from the file (chain links, the free-chain head, used
//    bytes, lengths) is range-checked before use, and every chain walk visits
//    a block at most once, so a corrupt file raises STRATA_MEMOCORRUPT
//    instead of looping or handing out a live block twice.
// The header's FirstFreeBlock and NextBlockNumber change in memory and reach
// the file through WriteHeader.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/files/BlobHeader.h"
#include "engine/files/Block.h"
#include "engine/files/DirtyList.h"
#include "engine/files/FileHandler.h"
#include "engine/files/TableFileOwner.h"
#include "engine/files/TableHeader.h"

namespace strata {

class TWriteUndo;

// Session defaults of the BLOB block cache.
inline constexpr int32_t kDefaultMaxBlobBufferSize = 32768;
inline constexpr int32_t kDefaultMaxBlobBufferCount = 8192;
// Bytes of blocks read ahead in one transfer.
inline constexpr int32_t kBlobReadAheadBytes = 16384;
// Blocks the cache capacity grows by when every cached block is in use.
inline constexpr size_t kBlockCacheGrowth = 32;

class TBlobFile : public TFileHandler {
 public:
  explicit TBlobFile(TTableFileOwner* owner = nullptr);
  ~TBlobFile() override;

  // nullptr selects DefaultTableFileOwner().
  void SetOwner(TTableFileOwner* owner);

  // Set before Open / CreateNew.
  uint32_t BlockSize = 0;  // from the data header; 0 means 512
  bool Encrypted = false;  // blocks and header scrambled with the data seed
  int32_t MaxBlobBufferSize = kDefaultMaxBlobBufferSize;
  int32_t MaxBlobBufferCount = kDefaultMaxBlobBufferCount;

  // Opens the file and reads its header; a format byte other than 5 raises
  // STRATA_OLDVERSION. On failure the file is closed again.
  void Open() override;
  // Drops the block cache without writing and closes the file.
  void Close() override;
  // Creates the empty file with a fresh header in memory (pending).
  void CreateNew() override;

  // Reads the 512-byte header; a file too short for it is STRATA_HEADERCORRUPT.
  void ReadHeader();
  // Re-reads the header; false when its ChangeCount equals the cached one.
  bool HeaderChanged();
  // Writes the header when forced or pending: ChangeCount + 1.
  bool WriteHeader(bool force);
  // ChangeCount + 1 and pending, without writing.
  void TouchHeader();
  // Checks the header read from the file (format and free-chain head).
  void VerifyBlobHeader() const;

  // The cached block, pinned. Appends a block when number is NextBlockNumber.
  // With batch set a miss reads up to count_hint blocks forward. Returns false
  // with no block when the owner's change check reported a change.
  bool GetBlock(int32_t number, TBlock*& block, int32_t count_hint, bool batch);
  void ReleaseBlock(TBlock* block);
  // A pinned, reset block: the free-chain head, or an appended block.
  bool AllocateBlock(TBlock*& block);
  // Puts the block at the head of the free chain.
  void FreeBlock(TBlock* block);
  // Frees the chain starting at first_block and sets first_block to 0. Without
  // force every block must carry owner_id; with force the first block's owner
  // is taken as the chain's, and the chain ends before a block of another owner.
  void FreeChain(int32_t& first_block, bool force, int32_t owner_id);

  // Writes dirty, unpinned blocks, one transfer per run of consecutive numbers.
  bool WriteBackBlocks();
  // Evicts clean, unpinned blocks (least recently used first) down to the limit.
  void TrimBlockCache();
  // Forgets every unpinned block without writing (after a change elsewhere).
  void DropBlockCache();

  // The chain of first_block as block numbers, walked and checked without
  // changing anything: links in range, no block twice, owners as for
  // FreeChain. expected_owner is the owner the first block must carry unless
  // force is set. Used before a chain is rewritten or freed.
  std::vector<int32_t> CollectChain(int32_t first_block, bool force, int32_t expected_owner);
  // Frees numbers[from ..] in order (numbers from CollectChain).
  void FreeBlocks(const std::vector<int32_t>& numbers, size_t from);

  // Repair of a table held exclusively: the blocks the file holds after
  // its header (a last partial block counts).
  int32_t BlocksInFile();
  // Repair: blocks 1 .. next_block_number - 1 exist and the free chain is
  // empty (FreeBlock then builds it anew); the header becomes pending.
  void ResetBlockRange(int32_t next_block_number);

  // Raises code with the table's names and an optional detail.
  [[noreturn]] void RaiseError(TEngineErrorCode code, std::string_view detail = {}) const;
  // Raises STRATA_MEMOCORRUPT unless number lies in 1 .. NextBlockNumber - 1.
  void CheckChainLink(int32_t number) const;

  const TBlobHeader& Header() const { return header_; }
  uint32_t EffectiveBlockSize() const;
  uint32_t DataSize() const { return BlockDataSize(EffectiveBlockSize()); }
  // Blocks a value of the given length occupies.
  int32_t BlocksNeeded(int64_t bytes) const;
  size_t CacheLimit() const { return cache_limit_; }
  int32_t ReadAheadCount() const { return read_ahead_; }
  size_t CachedBlockCount() const { return blocks_.size(); }
  size_t DirtyBlockCount() const { return dirty_.Count(); }
  bool IsCached(int32_t number) const;

  // --- undo of a failed modification (BlobFileUndo.cpp) ---
  // While set, every block handed out is reported to it first.
  TWriteUndo* Undo = nullptr;
  // The cached block (no pin, no use-list move), or nullptr.
  const TBlock* CachedBlock(int32_t number) const;
  // Puts a saved block back into the cache, installing it when it was
  // evicted (the cache grows rather than write anything back).
  void RestoreBlock(const TBlock& saved, bool dirty);
  // Drops a block appended by a failed modification (unless pinned).
  void ForgetBlock(int32_t number);
  // Puts a block appended by a failed modification, which may have reached
  // the file, on the free chain.
  void KeepAsFreeBlock(int32_t number);
  void RestoreHeader(const TBlobHeader& header) { header_ = header; }

  // Statistics: cache hits and appends, batch reads, read and write calls.
  int64_t StatHits = 0;
  int64_t StatBatchReads = 0;
  int64_t StatReads = 0;
  int64_t StatWrites = 0;

 private:
  TTableFileOwner& owner() const { return *owner_; }
  void SetCacheLimits();
  TBlock* FindCached(int32_t number);
  // Before block number is appended: a header whose NextBlockNumber lies
  // beyond the end of the file is damaged, and appending there would grow
  // the file by far more than is written. Raises STRATA_HEADERCORRUPT.
  void CheckAppendFollowsFile(int32_t number);
  TBlock* FindRecent(int32_t number);
  // A block object for a new number, evicting or growing the cache as needed,
  // at the head of the use list; the caller inserts it into the block map.
  std::unique_ptr<TBlock> TakeBlockObject();
  // A spare or evicted block object made ready for this file, in no list.
  std::unique_ptr<TBlock> PrepareBlock(std::unique_ptr<TBlock> block);
  // The least recently used clean, unpinned block, looking from `from`
  // towards the head; the first keep_recent blocks of the use list are out
  // of reach.
  TBlock* EvictableBlock(TBlock* from, int keep_recent) const;
  void InsertCached(std::unique_ptr<TBlock> block);
  // The cached block, or an empty one installed without evicting anything.
  TBlock* CachedOrInstalledBlock(int32_t number);
  std::unique_ptr<TBlock> RemoveCached(TBlock* block);
  void UseListPushHead(TBlock* block);
  void UseListPushTail(TBlock* block);
  void UseListUnlink(TBlock* block);
  void ReadBatch(int32_t number, int32_t count);
  bool ShortReadAccepted() const;
  bool InReadWindow(const TBlock* block) const;

  TTableFileOwner* owner_;
  TBlobHeader header_;
  std::unordered_map<int32_t, std::unique_ptr<TBlock>> blocks_;  // by number
  TDirtyList<TBlock> dirty_;
  TBlock* use_head_ = nullptr;
  TBlock* use_tail_ = nullptr;
  TBlockStack pool_;
  size_t cache_limit_ = 1;
  size_t capacity_ = 1;
  int32_t read_ahead_ = 1;
  // File window of a batch read in progress; length 0 outside one.
  int64_t window_offset_ = 0;
  int64_t window_length_ = 0;
};

// Keeps a block pinned for a scope and releases it on every exit path.
class TPinnedBlock {
 public:
  explicit TPinnedBlock(TBlobFile& file) : file_(file) {}
  ~TPinnedBlock() { Release(); }
  TPinnedBlock(const TPinnedBlock&) = delete;
  TPinnedBlock& operator=(const TPinnedBlock&) = delete;

  TBlock* Get() const { return block_; }
  TBlock* operator->() const { return block_; }
  // Takes over a block pinned by GetBlock or AllocateBlock.
  void Reset(TBlock* block) {
    Release();
    block_ = block;
  }
  void Release() {
    if (block_ != nullptr) file_.ReleaseBlock(block_);
    block_ = nullptr;
  }
  // Gives the pinned block to the caller, who releases it.
  TBlock* Detach() {
    TBlock* block = block_;
    block_ = nullptr;
    return block;
  }

 private:
  TBlobFile& file_;
  TBlock* block_ = nullptr;
};

}  // namespace strata
