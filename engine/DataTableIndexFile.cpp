// The index-file side of TDataTable. Kept apart from DataTable.cpp because
// the index file's key header and the data file's table header cannot be
// included in one translation unit yet.
#include "engine/DataDirectory.h"
#include "engine/DataSession.h"
#include "engine/DataTable.h"
#include "engine/files/IndexFile.h"

namespace strata {

void TDataTable::CreateIndexFile() {
  index_ = std::make_unique<TIndexFile>();
  index_->Owner = &file_owner_;
}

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
  // A lost index file is made anew with an empty header; the first cursor
  // rebuilds the record index from the data file.
  index.CreateNew();
  try {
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
