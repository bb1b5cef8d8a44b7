// What TWriteUndo asks of TBlobFile: blocks put back into the cache without
// writing anything.
#include <algorithm>

#include "engine/files/BlobFile.h"

namespace strata {

const TBlock* TBlobFile::CachedBlock(int32_t number) const {
  const auto it = blocks_.find(number);
  return it == blocks_.end() ? nullptr : it->second.get();
}

void TBlobFile::RestoreBlock(const TBlock& saved, bool dirty) {
  TBlock* block = FindCached(saved.Number);
  if (block == nullptr) {
    // Room for one more, so that taking the object evicts nothing.
    capacity_ = std::max(capacity_, blocks_.size() + 1);
    std::unique_ptr<TBlock> fresh = TakeBlockObject();
    fresh->Number = saved.Number;
    block = fresh.get();
    InsertCached(std::move(fresh));
  }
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

}  // namespace strata
