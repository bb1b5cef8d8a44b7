// What TWriteUndo asks of TBlobFile: blocks put back into the cache without
// writing anything.
#include <algorithm>

#include "engine/files/BlobFile.h"

namespace strata {

const TBlock* TBlobFile::CachedBlock(int32_t number) const {
  const auto it = blocks_.find(number);
  return it == blocks_.end() ? nullptr : it->second.get();
}

TBlock* TBlobFile::CachedOrInstalledBlock(int32_t number) {
  if (TBlock* block = FindCached(number)) return block;
  // Room for one more, so that taking the object evicts nothing.
  capacity_ = std::max(capacity_, blocks_.size() + 1);
  std::unique_ptr<TBlock> fresh = TakeBlockObject();
  fresh->Number = number;
  TBlock* block = fresh.get();
  InsertCached(std::move(fresh));
  return block;
}

void TBlobFile::RestoreBlock(const TBlock& saved, bool dirty) {
  TBlock* block = CachedOrInstalledBlock(saved.Number);
  // The cache's own bookkeeping stays; the content is the saved one.
  block->Header = saved.Header;
  block->Data = saved.Data;
  if (dirty) {
    block->MarkDirty();
  } else {
    block->MarkClean();
  }
}

void TBlobFile::ForgetBlock(int32_t number) {
  TBlock* block = FindCached(number);
  if (block == nullptr) return;
  if (block->PinCount > 0) {
    // Still held: it stays, but is never written beyond the restored end.
    block->MarkClean();
    return;
  }
  UseListUnlink(block);
  pool_.Push(RemoveCached(block));
}

void TBlobFile::KeepAsFreeBlock(int32_t number) {
  FreeBlock(CachedOrInstalledBlock(number));
}

}  // namespace strata
