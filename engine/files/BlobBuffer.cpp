#include "engine/files/BlobBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "engine/files/BlobFile.h"

namespace strata {

namespace {

// Restarts of a load after the change check dropped the caches under it.
constexpr int kMaxLoadAttempts = 8;
// Bytes reserved up front: the stored length is not trusted before the chain
// has delivered them.
constexpr size_t kMaxReserveBytes = size_t{1} << 20;

}  // namespace

void TBlobBuffer::LoadBlob(TBlobFile& file) {
  Value.clear();
  if (FirstBlock != 0) {
    int attempt = 0;
    while (!TryLoad(file)) {
      if (++attempt >= kMaxLoadAttempts) file.RaiseError(STRATA_KEYORRECDELETED);
    }
  }
  Modified = false;
}

// One pass over the chain; false when a change elsewhere dropped the cache.
bool TBlobBuffer::TryLoad(TBlobFile& file) {
  Value.clear();
  file.CheckChainLink(FirstBlock);
  TBlock* raw = nullptr;
  if (!file.GetBlock(FirstBlock, raw, file.ReadAheadCount(), true)) return false;
  TPinnedBlock block(file);
  block.Reset(raw);
  if (raw->Header.OwnerId != OwnerId) file.RaiseError(STRATA_KEYORRECDELETED);
  if (raw->Header.TotalLength < 0) file.RaiseError(STRATA_MEMOCORRUPT);
  const int64_t length = raw->Header.TotalLength;
  Value.reserve(std::min(static_cast<size_t>(length), kMaxReserveBytes));

  const int64_t data_size = file.DataSize();
  std::unordered_set<int32_t> visited{FirstBlock};
  int64_t copied = 0;
  while (copied < length) {
    const TBlock* current = block.Get();
    if (current->Header.OwnerId != OwnerId) file.RaiseError(STRATA_KEYORRECDELETED);
    if (current->PinCount > 1) file.RaiseError(STRATA_MEMOCORRUPT);
    if (current->Header.UsedBytes > data_size) file.RaiseError(STRATA_INVALIDBLOBLEN);
    const int64_t wanted = std::min(data_size, length - copied);
    const int64_t taken = std::min<int64_t>(wanted, current->Header.UsedBytes);
    Value.insert(Value.end(), current->Data.begin(),
                 current->Data.begin() + static_cast<std::ptrdiff_t>(taken));
    copied += taken;
    if (taken == 0 || taken < wanted || copied >= length) break;
    const int32_t next = current->Header.NextBlock;
    if (next == 0) break;
    file.CheckChainLink(next);
    if (!visited.insert(next).second) file.RaiseError(STRATA_MEMOCORRUPT);
    block.Release();
    if (!file.GetBlock(next, raw, file.BlocksNeeded(length - copied), true)) return false;
    block.Reset(raw);
  }
  if (copied < length) file.RaiseError(STRATA_ENDOFBLOB);
  return true;
}

void TBlobBuffer::SaveBlob(TBlobFile& file) {
  const int64_t length = Length();
  if (length == 0) return;
  if (length > std::numeric_limits<int32_t>::max()) file.RaiseError(STRATA_INVALIDBLOBLEN);
  const int64_t data_size = file.DataSize();
  const int32_t needed = file.BlocksNeeded(length);

  // The old chain, walked and checked before anything of it is overwritten.
  // Its blocks still carry the old owner id; blocks of other owners are not
  // part of it.
  const std::vector<int32_t> old_chain = file.CollectChain(FirstBlock, true, OwnerId);
  std::unordered_set<int32_t> in_use(old_chain.begin(), old_chain.end());
  const auto old_count = static_cast<int32_t>(old_chain.size());

  TPinnedBlock previous(file);
  int32_t first = 0;
  int64_t written = 0;
  for (int32_t i = 0; i < needed; ++i) {
    TBlock* raw = nullptr;
    if (i < old_count) {
      if (!file.GetBlock(old_chain[i], raw, old_count - i, true)) {
        file.RaiseError(STRATA_KEYORRECDELETED);
      }
    } else {
      // A free chain that leads into this value's own blocks is corrupt.
      if (in_use.count(file.Header().FirstFreeBlock) != 0) file.RaiseError(STRATA_MEMOCORRUPT);
      if (!file.AllocateBlock(raw)) file.RaiseError(STRATA_KEYORRECDELETED);
      if (!in_use.insert(raw->Number).second) {
        file.ReleaseBlock(raw);
        file.RaiseError(STRATA_MEMOCORRUPT);
      }
    }
    TPinnedBlock current(file);
    current.Reset(raw);
    const int64_t count = std::min(data_size, length - written);
    raw->SetOwnerId(OwnerId);
    raw->SetPrev(previous.Get() != nullptr ? previous->Number : 0);
    raw->SetTotalLength(i == 0 ? static_cast<int32_t>(length) : 0);
    raw->SetUsedBytes(static_cast<uint16_t>(count));
    std::memcpy(raw->Data.data(), Value.data() + written, static_cast<size_t>(count));
    std::fill(raw->Data.begin() + static_cast<std::ptrdiff_t>(count), raw->Data.end(), 0);
    written += count;
    if (previous.Get() != nullptr) {
      previous->SetNext(raw->Number);
    } else {
      first = raw->Number;
    }
    previous.Reset(current.Detach());
  }
  previous->SetNext(0);
  previous.Release();
  FirstBlock = first;
  if (written < length) file.RaiseError(STRATA_ENDOFBLOB);
  // The old value was longer: its surplus blocks go to the free chain.
  if (old_count > needed) file.FreeBlocks(old_chain, static_cast<size_t>(needed));
  Modified = false;
}

void TBlobBuffer::DiscardBlob(TBlobFile& file) {
  if (FirstBlock != 0) file.FreeChain(FirstBlock, true, OwnerId);
  FirstBlock = 0;
}

void TBlobBuffer::Resize(size_t length) {
  if (length == Value.size()) return;
  Value.resize(length, 0);
  Modified = true;
}

void TBlobBuffer::WriteBytes(size_t offset, const void* data, size_t count) {
  if (offset + count > Value.size()) Value.resize(offset + count, 0);
  if (count > 0) std::memcpy(Value.data() + offset, data, count);
  Modified = true;
}

void TBlobBuffer::KeepSavedCopy() {
  SavedValue = Value;
  HasSavedCopy = true;
}

}  // namespace strata
