#include "engine/files/WriteUndo.h"

#include "engine/files/BlobFile.h"
#include "engine/files/DataFile.h"
#include "engine/files/Record.h"

namespace strata {

namespace {

// Bits of a page key that hold the page number; the slot is above them.
constexpr int kPageNumberBits = 32;

uint64_t PageKey(int slot, int32_t number) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(slot)) << kPageNumberBits) |
         static_cast<uint32_t>(number);
}

}  // namespace

TWriteUndo::~TWriteUndo() {
  if (Active()) Finish();
}

void TWriteUndo::Begin(TDataFile& data, TIndexFile& index, TBlobFile* blob) {
  if (Active()) Commit();
  data_ = &data;
  index_ = &index;
  blob_ = blob;
  data_header_ = data.Header();
  index_state_ = index.SaveState();
  data_writes_ = data.CacheStats().WriteCalls;
  index_writes_ = index.PageWrites;
  if (blob != nullptr) {
    blob_header_ = blob->Header();
    blob_writes_ = blob->StatWrites;
  }
  data.Undo = this;
  index.Undo = this;
  if (blob != nullptr) blob->Undo = this;
}

void TWriteUndo::Commit() {
  if (Active()) Finish();
}

void TWriteUndo::Finish() {
  data_->Undo = nullptr;
  index_->Undo = nullptr;
  if (blob_ != nullptr) blob_->Undo = nullptr;
  data_ = nullptr;
  index_ = nullptr;
  blob_ = nullptr;
  const bool large = SavedCount() > kKeptEntries;
  record_numbers_.clear();
  records_.clear();
  record_bytes_.clear();
  page_keys_.clear();
  page_created_.clear();
  page_count_ = 0;
  block_numbers_.clear();
  block_created_.clear();
  block_count_ = 0;
  if (large) {
    // A large modification does not keep its memory.
    record_numbers_ = {};
    records_ = {};
    record_bytes_ = {};
    page_keys_ = {};
    pages_ = {};
    page_created_ = {};
    block_numbers_ = {};
    blocks_ = {};
    block_created_ = {};
  }
}

void TWriteUndo::SaveRecord(const TRecord& record, bool created) {
  if (!record_numbers_.insert(record.RecordNumber()).second) return;
  const size_t offset = record_bytes_.size();
  if (!created) {
    record_bytes_.insert(record_bytes_.end(), record.Data(), record.Data() + record.Size());
  }
  records_.push_back({.Number = record.RecordNumber(),
                      .Offset = offset,
                      .Dirty = record.Dirty(),
                      .Created = created});
}

void TWriteUndo::SavePage(const TPage& page, bool created) {
  if (!page_keys_.insert(PageKey(page.Slot, page.PageNumber)).second) return;
  if (page_count_ == pages_.size()) pages_.emplace_back();
  // A created page needs no image: only its slot and number are used.
  TPage& saved = pages_[page_count_++];
  if (created) {
    saved.Slot = page.Slot;
    saved.PageNumber = page.PageNumber;
  } else {
    saved = page;
  }
  page_created_.push_back(created);
}

void TWriteUndo::SaveBlock(const TBlock& block, bool created) {
  if (!block_numbers_.insert(block.Number).second) return;
  if (block_count_ == blocks_.size()) blocks_.emplace_back();
  TBlock& saved = blocks_[block_count_++];
  if (created) {
    saved.Number = block.Number;
  } else {
    saved = block;
  }
  block_created_.push_back(created);
}

void TWriteUndo::Rollback() noexcept {
  if (!Active()) return;
  RollbackRecords();
  RollbackPages();
  RollbackBlocks();
  data_->RestoreHeader(data_header_);
  index_->RestoreState(index_state_);
  if (blob_ != nullptr) blob_->RestoreHeader(blob_header_);
  Finish();
}

// Whether a restored entry must be written again: it was dirty at Begin, is
// dirty now or no longer cached (an evicted entry may have been written
// back changed), or its file wrote back anything meanwhile.
template <typename TEntry>
bool MustRewrite(bool dirty_at_begin, bool file_wrote, const TEntry* now) {
  return dirty_at_begin || file_wrote || now == nullptr || now->Dirty();
}

void TWriteUndo::RollbackRecords() {
  const bool wrote = data_->CacheStats().WriteCalls != data_writes_;
  for (const TSavedRecord& saved : records_) {
    if (saved.Created) {
      data_->ForgetRecord(saved.Number);
      continue;
    }
    const bool dirty = MustRewrite(saved.Dirty, wrote, data_->CachedRecord(saved.Number));
    data_->RestoreRecord(saved.Number, record_bytes_.data() + saved.Offset, dirty);
  }
}

void TWriteUndo::RollbackPages() {
  const bool wrote = index_->PageWrites != index_writes_;
  for (size_t i = 0; i < page_count_; ++i) {
    const TPage& saved = pages_[i];
    if (page_created_[i]) {
      index_->ForgetPage(saved.Slot, saved.PageNumber);
      continue;
    }
    const bool dirty =
        MustRewrite(saved.Dirty(), wrote, index_->CachedPage(saved.Slot, saved.PageNumber));
    index_->RestorePage(saved, dirty);
  }
}

void TWriteUndo::RollbackBlocks() {
  if (blob_ == nullptr) return;
  const bool wrote = blob_->StatWrites != blob_writes_;
  for (size_t i = 0; i < block_count_; ++i) {
    const TBlock& saved = blocks_[i];
    if (block_created_[i]) {
      blob_->ForgetBlock(saved.Number);
      continue;
    }
    const bool dirty = MustRewrite(saved.Dirty(), wrote, blob_->CachedBlock(saved.Number));
    blob_->RestoreBlock(saved, dirty);
  }
}

}  // namespace strata
