#include "engine/files/BlobFile.h"
#include "engine/files/LockRegions.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "engine/files/ChangeCount.h"
#include "engine/files/WriteUndo.h"

namespace strata {

namespace {

// Blocks looked at before the lookup in the block map.
constexpr int kRecencyCheckDepth = 4;

}  // namespace

TBlobFile::TBlobFile(TTableFileOwner* owner)
    : owner_(owner != nullptr ? owner : &DefaultTableFileOwner()) {}

TBlobFile::~TBlobFile() {
  if (IsOpen) {
    try {
      Close();
    } catch (...) {
      // A destructor cannot report a failed close; the file list keeps its state.
    }
  }
  blocks_.clear();
  use_head_ = use_tail_ = nullptr;
}

void TBlobFile::SetOwner(TTableFileOwner* owner) {
  owner_ = owner != nullptr ? owner : &DefaultTableFileOwner();
}

void TBlobFile::RaiseError(TEngineErrorCode code, std::string_view detail) const {
  const std::string database = owner().OwnerDatabaseName();
  std::string table = owner().OwnerTableName();
  if (table.empty()) table = FileName;
  RaiseEngineError(code, {.DatabaseName = database, .TableName = table, .DetailText = detail});
}

uint32_t TBlobFile::EffectiveBlockSize() const {
  return BlockSize == 0 ? kDefaultBlobBlockSize : BlockSize;
}

int32_t TBlobFile::BlocksNeeded(int64_t bytes) const {
  if (bytes <= 0) return 0;
  const int64_t blocks = (bytes + DataSize() - 1) / DataSize();
  return static_cast<int32_t>(std::min<int64_t>(blocks, std::numeric_limits<int32_t>::max()));
}

void TBlobFile::SetCacheLimits() {
  const uint32_t size = EffectiveBlockSize();
  if (size < kMinBlobBlockSize || size > kMaxBlobBlockSize) RaiseError(STRATA_BLOBLIMIT);
  const int64_t by_size = std::max<int64_t>(MaxBlobBufferSize, 0) / size;
  const int64_t limit = std::min<int64_t>(by_size, std::max<int32_t>(MaxBlobBufferCount, 0));
  cache_limit_ = static_cast<size_t>(std::max<int64_t>(limit, 1));
  capacity_ = std::max(capacity_, cache_limit_);
  read_ahead_ = std::max<int32_t>(kBlobReadAheadBytes / static_cast<int32_t>(size), 1);
}

// ---------------------------------------------------------------------------
// Opening, closing and the header

void TBlobFile::Open() {
  TFileHandler::Open();
  try {
    capacity_ = 0;
    SetCacheLimits();
    ReadHeader();
    if (header_.FormatVersion != kBlobFormatVersion) RaiseError(STRATA_OLDVERSION);
  } catch (...) {
    Close();
    throw;
  }
}

void TBlobFile::Close() {
  // Closing forgets everything, pinned or not: no block outlives its file.
  for (auto& entry : blocks_) {
    TBlock* block = entry.second.get();
    dirty_.Detach(block);
    UseListUnlink(block);
    pool_.Push(std::move(entry.second));
  }
  blocks_.clear();
  window_length_ = 0;
  TFileHandler::Close();
}

void TBlobFile::CreateNew() {
  capacity_ = 0;
  SetCacheLimits();
  TFileHandler::CreateNew();
  DropBlockCache();
  header_ = TBlobHeader{};
  header_.FormatVersion = kBlobFormatVersion;
  header_.FirstFreeBlock = 0;
  header_.NextBlockNumber = 1;
  header_.PendingFlag = true;
}

void TBlobFile::ReadHeader() {
  uint8_t image[TBlobHeader::kSize];
  int64_t got;
  {
    TFileGuard guard(*this);
    SeekTo(SEEK_FROM_START, 0);
    got = ReadBytes(image, TBlobHeader::kSize, true);
  }
  if (got < TBlobHeader::kSize) RaiseError(STRATA_HEADERCORRUPT);
  if (Encrypted) ScrambleBytes(image, TBlobHeader::kSize, kDataScrambleSeed);
  header_.Decode(image);
}

bool TBlobFile::HeaderChanged() {
  static_assert(TBlobHeader::kOffChangeCount == 0, "the change counter leads the header");
  int32_t stored = 0;
  if (ReadStoredChangeCount(stored, Encrypted) && stored == header_.ChangeCount) return false;
  const int32_t cached = header_.ChangeCount;
  const TBlobHeader before = header_;
  ReadHeader();
  if (header_.ChangeCount == cached) {
    header_ = before;  // keep the in-memory state, pending changes included
    return false;
  }
  // Another writer's header gets the checks of a first open.
  try {
    VerifyBlobHeader();
  } catch (...) {
    header_ = before;
    throw;
  }
  return true;
}

bool TBlobFile::WriteHeader(bool force) {
  if (!force && !header_.PendingFlag) return false;
  header_.ChangeCount = NextChangeCount(header_.ChangeCount);
  uint8_t image[TBlobHeader::kSize];
  header_.Encode(image);
  if (Encrypted) ScrambleBytes(image, TBlobHeader::kSize, kDataScrambleSeed);
  {
    TFileGuard guard(*this);
    SeekTo(SEEK_FROM_START, 0);
    WriteBytes(image, TBlobHeader::kSize);
  }
  owner().SetWritten();
  header_.PendingFlag = false;
  return true;
}

void TBlobFile::TouchHeader() {
  header_.ChangeCount = NextChangeCount(header_.ChangeCount);
  header_.PendingFlag = true;
  owner().SetWritten();
}

void TBlobFile::VerifyBlobHeader() const {
  if (header_.FormatVersion != kBlobFormatVersion) RaiseError(STRATA_OLDVERSION);
  const int32_t next = header_.NextBlockNumber;
  if (next < 1 || next - 1 > kMaxBlockNumber) RaiseError(STRATA_HEADERCORRUPT);
  const int32_t head = header_.FirstFreeBlock;
  if (next == 1 ? head != 0 : (head < 0 || head > next - 1)) RaiseError(STRATA_HEADERCORRUPT);
}

// ---------------------------------------------------------------------------
// The block cache

void TBlobFile::UseListPushHead(TBlock* block) {
  block->UsePrev = nullptr;
  block->UseNext = use_head_;
  if (use_head_ != nullptr) use_head_->UsePrev = block;
  use_head_ = block;
  if (use_tail_ == nullptr) use_tail_ = block;
}

void TBlobFile::UseListPushTail(TBlock* block) {
  block->UseNext = nullptr;
  block->UsePrev = use_tail_;
  if (use_tail_ != nullptr) use_tail_->UseNext = block;
  use_tail_ = block;
  if (use_head_ == nullptr) use_head_ = block;
}

void TBlobFile::UseListUnlink(TBlock* block) {
  if (block->UsePrev != nullptr) {
    block->UsePrev->UseNext = block->UseNext;
  } else if (use_head_ == block) {
    use_head_ = block->UseNext;
  }
  if (block->UseNext != nullptr) {
    block->UseNext->UsePrev = block->UsePrev;
  } else if (use_tail_ == block) {
    use_tail_ = block->UsePrev;
  }
  block->UsePrev = block->UseNext = nullptr;
}

bool TBlobFile::IsCached(int32_t number) const {
  return blocks_.count(number) != 0;
}

TBlock* TBlobFile::FindRecent(int32_t number) {
  TBlock* block = use_head_;
  for (int i = 0; i < kRecencyCheckDepth && block != nullptr; ++i, block = block->UseNext) {
    if (block->Number == number) return block;
  }
  return nullptr;
}

TBlock* TBlobFile::FindCached(int32_t number) {
  if (TBlock* recent = FindRecent(number)) return recent;
  auto it = blocks_.find(number);
  return it == blocks_.end() ? nullptr : it->second.get();
}

void TBlobFile::InsertCached(std::unique_ptr<TBlock> block) {
  TBlock* raw = block.get();
  if (!blocks_.try_emplace(raw->Number, std::move(block)).second) {
    // try_emplace leaves the block with us when the number is taken: it
    // goes back to the pool from here, with one owner.
    UseListUnlink(raw);
    dirty_.Detach(raw);
    pool_.Push(std::move(block));
    RaiseError(STRATA_MEMOCORRUPT);
  }
}

std::unique_ptr<TBlock> TBlobFile::RemoveCached(TBlock* block) {
  auto it = blocks_.find(block->Number);
  if (it == blocks_.end() || it->second.get() != block) RaiseError(STRATA_MEMOCORRUPT);
  std::unique_ptr<TBlock> taken = std::move(it->second);
  blocks_.erase(it);
  dirty_.Detach(block);
  return taken;
}

TBlock* TBlobFile::EvictableBlock(TBlock* from, int keep_recent) const {
  // The most recent block of the use list that may go.
  const TBlock* last = use_head_;
  for (int i = 0; i < keep_recent && last != nullptr; ++i) {
    if (last == from) return nullptr;  // only recent blocks are left
    last = last->UseNext;
  }
  if (last == nullptr) return nullptr;
  for (TBlock* block = from; block != nullptr; block = block->UsePrev) {
    if (!block->Dirty() && block->PinCount == 0) return block;
    if (block == last) break;
  }
  return nullptr;
}

std::unique_ptr<TBlock> TBlobFile::PrepareBlock(std::unique_ptr<TBlock> block) {
  block->File = this;
  block->PinCount = 0;
  block->Reset(DataSize());
  dirty_.Attach(block.get());
  return block;
}

std::unique_ptr<TBlock> TBlobFile::TakeBlockObject() {
  std::unique_ptr<TBlock> block;
  if (blocks_.size() < capacity_) {
    block = PrepareBlock(pool_.Pop());
  } else {
    TBlock* victim = EvictableBlock(use_tail_, 0);
    if (victim == nullptr && !owner().TransactionLocked()) {
      WriteBackBlocks();
      victim = EvictableBlock(use_tail_, 0);
    }
    if (victim != nullptr) {
      UseListUnlink(victim);
      block = PrepareBlock(RemoveCached(victim));
    } else {
      capacity_ += kBlockCacheGrowth;
      block = PrepareBlock(pool_.Pop());
    }
  }
  UseListPushHead(block.get());
  return block;
}

bool TBlobFile::ShortReadAccepted() const {
  return (Exclusive || owner().TransactionLocked()) && owner().TableWritten();
}

bool TBlobFile::InReadWindow(const TBlock* block) const {
  if (window_length_ == 0) return false;
  const int64_t start = TBlobHeader::BlockOffset(block->Number, EffectiveBlockSize());
  const int64_t end = start + EffectiveBlockSize();
  return start < window_offset_ + window_length_ && window_offset_ < end;
}

void TBlobFile::ReadBatch(int32_t number, int32_t count) {
  const uint32_t size = EffectiveBlockSize();
  const int64_t length = static_cast<int64_t>(count) * size;
  std::vector<uint8_t> buffer(static_cast<size_t>(length));
  const int64_t offset = TBlobHeader::BlockOffset(number, size);
  window_offset_ = offset;
  window_length_ = length;
  try {
    int64_t got;
    {
      TFileGuard guard(*this);
      SeekTo(SEEK_FROM_START, offset);
      got = ReadBytes(buffer.data(), length, true);
    }
    ++StatReads;
    if (count > 1) ++StatBatchReads;
    const int32_t full = static_cast<int32_t>(got / size);
    // The asked block itself must have been read.
    if (full < 1) RaiseError(STRATA_READERR);
    if (got < length && !ShortReadAccepted()) {
      // The blocks past the end of the file may be appended blocks that are
      // still only in the cache; a read ahead over them is not an error.
      for (int32_t n = number + full; n < number + count; ++n) {
        if (!IsCached(n)) RaiseError(STRATA_READERR);
      }
    }
    // The asked block first, at the head of the use list. The blocks read
    // ahead join the cold end: they reuse only blocks older than the ones in
    // use, never one of the most recently used or a pinned one, and never
    // make the cache grow or write anything back. The nearest come first,
    // so the farthest end up coldest.
    if (TBlock* cached = FindCached(number)) {
      if (!cached->Dirty() && cached->PinCount == 0) cached->LoadImage(buffer.data(), Encrypted);
    } else {
      std::unique_ptr<TBlock> block = TakeBlockObject();
      block->Number = number;
      block->LoadImage(buffer.data(), Encrypted);
      InsertCached(std::move(block));
    }
    // Blocks of this batch are pushed behind `oldest`; they are never its victims.
    TBlock* oldest = use_tail_;
    bool room = true;
    for (int32_t i = 1; i < full; ++i) {
      const int32_t n = number + i;
      const uint8_t* image = buffer.data() + static_cast<size_t>(i) * size;
      if (TBlock* cached = FindCached(n)) {
        if (!cached->Dirty() && cached->PinCount == 0) cached->LoadImage(image, Encrypted);
        continue;
      }
      if (!room) continue;
      std::unique_ptr<TBlock> block;
      if (blocks_.size() < capacity_) {
        block = PrepareBlock(pool_.Pop());
      } else if (TBlock* victim = EvictableBlock(oldest, kRecencyCheckDepth)) {
        if (victim == oldest) oldest = victim->UsePrev;
        UseListUnlink(victim);
        block = PrepareBlock(RemoveCached(victim));
      } else {
        room = false;
        continue;
      }
      block->Number = n;
      block->LoadImage(image, Encrypted);
      UseListPushTail(block.get());
      InsertCached(std::move(block));
    }
  } catch (...) {
    window_length_ = 0;
    throw;
  }
  window_length_ = 0;
}

bool TBlobFile::GetBlock(int32_t number, TBlock*& block, int32_t count_hint, bool batch) {
  block = nullptr;
  const int32_t next = header_.NextBlockNumber;
  if (number <= 0 || number > next) RaiseError(STRATA_MEMOCORRUPT);
  const uint32_t size = EffectiveBlockSize();
  if (number == next) {
    // Append a new block at the end of the file.
    if (number > kMaxBlockNumber ||
        TBlobHeader::kSize + static_cast<int64_t>(number) * size > kMaxTableFileSize) {
      RaiseError(STRATA_TABLEFULL);
    }
    CheckAppendFollowsFile(number);
    std::unique_ptr<TBlock> fresh = TakeBlockObject();
    fresh->Number = number;
    fresh->PinCount = 1;
    TBlock* appended = fresh.get();
    InsertCached(std::move(fresh));
    header_.NextBlockNumber = next + 1;
    header_.PendingFlag = true;
    ++StatHits;
    block = appended;
    if (Undo != nullptr) Undo->SaveBlock(*appended, true);
    return true;
  }
  TBlock* found = FindCached(number);
  if (found != nullptr) {
    UseListUnlink(found);
    UseListPushHead(found);
    ++StatHits;
  } else {
    if (!owner().StrictChangeDetection() && owner().CheckForChanges()) return false;
    // The change check may have re-read the header.
    if (number >= header_.NextBlockNumber) RaiseError(STRATA_MEMOCORRUPT);
    int32_t count = 1;
    if (batch) {
      count = std::min({read_ahead_, std::max(count_hint, 1), header_.NextBlockNumber - number});
    }
    ReadBatch(number, count);
    found = FindCached(number);
  }
  if (found == nullptr || found->Number != number) RaiseError(STRATA_MEMOCORRUPT);
  ++found->PinCount;
  block = found;
  if (Undo != nullptr) Undo->SaveBlock(*found, false);
  return true;
}

void TBlobFile::CheckAppendFollowsFile(int32_t number) {
  // Block number - 1 ends where the new block starts: it is in the file, or
  // it was appended by this object and waits in the cache for write-back.
  if (number == 1) return;
  if (const TBlock* previous = FindCached(number - 1); previous != nullptr && previous->Dirty()) {
    return;
  }
  const int64_t start =
      TBlobHeader::kSize + static_cast<int64_t>(number - 1) * EffectiveBlockSize();
  if (GetFileSize() >= start) return;
  RaiseError(STRATA_HEADERCORRUPT, "NextBlockNumber " + std::to_string(number) +
                                       " lies beyond the blocks the file holds");
}

int32_t TBlobFile::BlocksInFile() {
  const int64_t bytes = GetFileSize() - static_cast<int64_t>(TBlobHeader::kSize);
  if (bytes <= 0) return 0;
  const int64_t size = EffectiveBlockSize();
  return static_cast<int32_t>(std::min<int64_t>((bytes + size - 1) / size, kMaxBlockNumber));
}

void TBlobFile::ResetBlockRange(int32_t next_block_number) {
  DropBlockCache();
  header_.NextBlockNumber = next_block_number;
  header_.FirstFreeBlock = 0;
  header_.PendingFlag = true;
}

void TBlobFile::ReleaseBlock(TBlock* block) {
  if (block != nullptr && block->PinCount > 0) --block->PinCount;
}

void TBlobFile::CheckChainLink(int32_t number) const {
  if (number < 1 || number >= header_.NextBlockNumber) RaiseError(STRATA_MEMOCORRUPT);
}

bool TBlobFile::AllocateBlock(TBlock*& block) {
  block = nullptr;
  const int32_t head = header_.FirstFreeBlock;
  TBlock* candidate = nullptr;
  if (head == 0) {
    if (!GetBlock(header_.NextBlockNumber, candidate, 1, false)) return false;
  } else {
    // The free-chain head must be a block of the file that nobody holds, and
    // its link must stay in the file and not lead back to itself; otherwise
    // the chain is corrupt and the block may belong to a live value.
    CheckChainLink(head);
    if (!GetBlock(head, candidate, 1, false)) return false;
    const int32_t link = candidate->Header.NextBlock;
    if (candidate->PinCount > 1 || link == head || link < 0 || link >= header_.NextBlockNumber) {
      ReleaseBlock(candidate);
      RaiseError(STRATA_MEMOCORRUPT);
    }
    header_.FirstFreeBlock = link;
    header_.PendingFlag = true;
  }
  // A reset block is clean: the caller marks it dirty as it writes into it.
  candidate->Reset(DataSize());
  block = candidate;
  return true;
}

void TBlobFile::FreeBlock(TBlock* block) {
  // Freeing the head again would link it to itself and hand it out twice.
  if (block->Number == header_.FirstFreeBlock) RaiseError(STRATA_MEMOCORRUPT);
  block->SetNext(header_.FirstFreeBlock);
  header_.FirstFreeBlock = block->Number;
  header_.PendingFlag = true;
}

std::vector<int32_t> TBlobFile::CollectChain(int32_t first_block, bool force,
                                             int32_t expected_owner) {
  std::vector<int32_t> chain;
  if (first_block == 0) return chain;
  CheckChainLink(first_block);
  std::unordered_set<int32_t> visited;
  int32_t owner_id = expected_owner;
  int32_t number = first_block;
  int32_t blocks_expected = read_ahead_;
  while (number != 0) {
    TBlock* raw = nullptr;
    const int32_t hint = std::max<int32_t>(blocks_expected - static_cast<int32_t>(chain.size()), 1);
    if (!GetBlock(number, raw, hint, true)) RaiseError(STRATA_KEYORRECDELETED);
    TPinnedBlock pin(*this);
    pin.Reset(raw);
    // A block held elsewhere or met twice means the chain runs into itself.
    if (raw->PinCount > 1 || !visited.insert(number).second) RaiseError(STRATA_MEMOCORRUPT);
    if (chain.empty()) {
      if (raw->Header.OwnerId != owner_id) {
        if (!force) RaiseError(STRATA_MEMOCORRUPT);
        owner_id = raw->Header.OwnerId;
      }
      // The value's length tells how many blocks the rest of the walk reads.
      blocks_expected = BlocksNeeded(raw->Header.TotalLength);
    } else if (raw->Header.OwnerId != owner_id) {
      // A block of another value: never free or reuse it as part of this one.
      if (!force) RaiseError(STRATA_MEMOCORRUPT);
      break;
    }
    chain.push_back(number);
    const int32_t next = raw->Header.NextBlock;
    if (next != 0) CheckChainLink(next);
    number = next;
  }
  return chain;
}

void TBlobFile::FreeBlocks(const std::vector<int32_t>& numbers, size_t from) {
  for (size_t i = from; i < numbers.size(); ++i) {
    TBlock* raw = nullptr;
    if (!GetBlock(numbers[i], raw, 1, false)) RaiseError(STRATA_KEYORRECDELETED);
    TPinnedBlock pin(*this);
    pin.Reset(raw);
    FreeBlock(raw);
  }
}

void TBlobFile::FreeChain(int32_t& first_block, bool force, int32_t owner_id) {
  if (first_block == 0) return;
  // Walk and check the whole chain first, so that a corrupt chain raises
  // with nothing freed. Freeing front to back leaves the value's last block
  // at the head of the free chain.
  FreeBlocks(CollectChain(first_block, force, owner_id), 0);
  first_block = 0;
}

bool TBlobFile::WriteBackBlocks() {
  const std::vector<TBlock*> dirty = dirty_.Collect(
      [this](const TBlock* block) { return block->PinCount == 0 && !InReadWindow(block); },
      [](const TBlock* block) { return block->Number; });
  const uint32_t size = EffectiveBlockSize();
  std::vector<uint8_t> buffer;
  ForEachRun(
      dirty, [](const TBlock* block) { return block->Number; },
      [&](TBlock* const* run, size_t count) {
        buffer.assign(count * size, 0);
        for (size_t i = 0; i < count; ++i) run[i]->StoreImage(buffer.data() + i * size, Encrypted);
        {
          TFileGuard guard(*this);
          SeekTo(SEEK_FROM_START, TBlobHeader::BlockOffset(run[0]->Number, size));
          WriteBytes(buffer.data(), static_cast<int64_t>(buffer.size()));
        }
        ++StatWrites;
        // Only blocks that reached the file become clean.
        for (size_t i = 0; i < count; ++i) run[i]->MarkClean();
        owner().SetWritten();
      });
  return !dirty.empty();
}

void TBlobFile::TrimBlockCache() {
  TBlock* block = use_tail_;
  while (blocks_.size() > cache_limit_ && block != nullptr) {
    TBlock* previous = block->UsePrev;
    if (!block->Dirty() && block->PinCount == 0) {
      UseListUnlink(block);
      pool_.Push(RemoveCached(block));
    }
    block = previous;
  }
  capacity_ = std::max(blocks_.size(), cache_limit_);
}

void TBlobFile::DropBlockCache() {
  for (auto it = blocks_.begin(); it != blocks_.end();) {
    TBlock* block = it->second.get();
    if (block->PinCount > 0) {  // still in a caller's hands
      ++it;
      continue;
    }
    dirty_.Detach(block);
    UseListUnlink(block);
    pool_.Push(std::move(it->second));
    it = blocks_.erase(it);
  }
  capacity_ = std::max(blocks_.size(), cache_limit_);
}

}  // namespace strata
