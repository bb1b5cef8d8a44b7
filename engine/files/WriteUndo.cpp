#include "engine/files/WriteUndo.h"

#include <algorithm>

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

bool TWriteUndo::TSavedKeys::Insert(uint64_t key) {
  if (many_.empty()) {
    if (std::find(few_.begin(), few_.end(), key) != few_.end()) return false;
    if (few_.size() < kListLimit) {
      few_.push_back(key);
      return true;
    }
    many_.insert(few_.begin(), few_.end());
  }
  return many_.insert(key).second;
}

void TWriteUndo::TSavedKeys::Clear(bool release) {
  few_.clear();
  many_.clear();
  if (release) many_ = {};
}

TWriteUndo::~TWriteUndo() {
  if (Active()) Finish();
}

void TWriteUndo::Begin(TDataFile& data, TIndexFile& index, TBlobFile* blob) {
  if (Active()) Commit();
  data_ = &data;
  index_ = &index;
  blob_ = blob;
  data_header_ = data.Header();
  index.SaveState(index_state_);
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
  record_numbers_.Clear(large);
  records_.clear();
  record_bytes_.clear();
  page_keys_.Clear(large);
  for (TPage* live : followed_) {
    if (live != nullptr) live->Follow(nullptr, 0);
  }
  followed_.clear();
  page_log_.Clear(large);
  page_created_.clear();
  page_dirty_.clear();
  page_count_ = 0;
  block_numbers_.Clear(large);
  block_created_.clear();
  block_count_ = 0;
  if (large) {
    // A large modification does not keep its memory.
    records_ = {};
    record_bytes_ = {};
    pages_ = {};
    page_created_ = {};
    page_dirty_ = {};
    followed_ = {};
    blocks_ = {};
    block_created_ = {};
  }
}

void TWriteUndo::SaveRecord(const TRecord& record, bool created) {
  if (!record_numbers_.Insert(static_cast<uint32_t>(record.RecordNumber()))) return;
  const size_t offset = record_bytes_.size();
  if (!created) {
    record_bytes_.insert(record_bytes_.end(), record.Data(), record.Data() + record.Size());
  }
  records_.push_back({.Number = record.RecordNumber(),
                      .Offset = offset,
                      .Dirty = record.Dirty(),
                      .Created = created});
}

void TWriteUndo::SavePage(TPage& page, bool created) {
  if (!page_keys_.Insert(PageKey(page.Slot, page.PageNumber))) return;
  if (page_count_ == pages_.size()) pages_.emplace_back();
  const int id = static_cast<int>(page_count_);
  TPage& saved = pages_[page_count_++];
  page_created_.push_back(created);
  page_dirty_.push_back(page.Dirty());
  followed_.push_back(nullptr);
  // A created page needs no image: only its slot and number are used.
  // Entries are followed through the log, except on pages whose content the
  // log cannot take back: raw parameter pages and pages whose stored runs
  // are reported (the first change drops the report).
  const bool copy = !created && (page.Level == LEVEL_FULLTEXT_PARAM ||
                                 !page.StoredRunMismatches().empty() || page.Followed());
  if (copy) {
    saved = page;
    return;
  }
  saved.Slot = page.Slot;
  saved.PageNumber = page.PageNumber;
  if (created) return;
  saved.Level = page.Level;
  saved.PrevPage = page.PrevPage;
  saved.NextPage = page.NextPage;
  saved.Free = page.Free;
  followed_.back() = &page;
  page.Follow(&page_log_, id);
}

void TWriteUndo::TakeImage(int id, const TPage& page) {
  const size_t i = static_cast<size_t>(id);
  TPage& saved = pages_[i];
  // Built apart and moved in, so that a failure leaves the saved fields
  // and the log as they were.
  TPage image = page;
  page_log_.Undo(id, image);
  image.Level = saved.Level;
  image.PrevPage = saved.PrevPage;
  image.NextPage = saved.NextPage;
  image.Free = saved.Free;
  saved = std::move(image);
  followed_[i] = nullptr;
}

void TWriteUndo::SaveBlock(const TBlock& block, bool created) {
  if (!block_numbers_.Insert(static_cast<uint32_t>(block.Number))) return;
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
  // Pages and blocks the change appended are dropped, and the restored next
  // numbers hand their numbers out again. Once their file wrote anything
  // meanwhile they may be in it, and the file would be longer than its
  // header says: then they stay, on the free chains.
  const bool index_wrote = index_->PageWrites != index_writes_;
  TIndexFile::TState index_state = index_state_;
  if (index_wrote) {
    const TIndexFile::TState now = index_->SaveState();
    index_state.Header.NextPageNumber = now.Header.NextPageNumber;
    index_state.TemporaryNextPage = now.TemporaryNextPage;
  }
  RollbackPages(index_wrote);
  const bool blob_wrote = blob_ != nullptr && blob_->StatWrites != blob_writes_;
  TBlobHeader blob_header = blob_header_;
  if (blob_wrote) blob_header.NextBlockNumber = blob_->Header().NextBlockNumber;
  RollbackBlocks(blob_wrote);

  data_->RestoreHeader(data_header_);
  index_->RestoreState(index_state);
  if (blob_ != nullptr) blob_->RestoreHeader(blob_header);
  for (size_t i = 0; i < page_count_ && index_wrote; ++i) {
    if (page_created_[i]) index_->KeepAsFreePage(pages_[i].Slot, pages_[i].PageNumber);
  }
  for (size_t i = 0; i < block_count_ && blob_wrote; ++i) {
    if (block_created_[i]) blob_->KeepAsFreeBlock(blocks_[i].Number);
  }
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

void TWriteUndo::RollbackPages(bool wrote) {
  // Every followed page takes its image back first: the restore below puts
  // the saved images into the cache, installing pages evicted meanwhile.
  for (size_t i = 0; i < page_count_; ++i) {
    if (TPage* live = followed_[i]) {
      live->Follow(nullptr, 0);
      TakeImage(static_cast<int>(i), *live);
    }
  }
  for (size_t i = 0; i < page_count_; ++i) {
    const TPage& saved = pages_[i];
    if (page_created_[i]) {
      if (!wrote) index_->ForgetPage(saved.Slot, saved.PageNumber);
      continue;
    }
    const bool dirty =
        MustRewrite(page_dirty_[i], wrote, index_->CachedPage(saved.Slot, saved.PageNumber));
    index_->RestorePage(saved, dirty);
  }
}

void TWriteUndo::RollbackBlocks(bool wrote) {
  if (blob_ == nullptr) return;
  for (size_t i = 0; i < block_count_; ++i) {
    const TBlock& saved = blocks_[i];
    if (block_created_[i]) {
      if (!wrote) blob_->ForgetBlock(saved.Number);
      continue;
    }
    const bool dirty = MustRewrite(saved.Dirty(), wrote, blob_->CachedBlock(saved.Number));
    blob_->RestoreBlock(saved, dirty);
  }
}

}  // namespace strata
