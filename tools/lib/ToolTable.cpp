/*
 * Opens a table's data, index and BLOB files directly through file handlers. Open first takes read
 * slots on the index and BLOB files, then reads the data file. OpenExclusive instead opens the
 * data file exclusively and requires it to be writable. OpenIndex and OpenBlob must follow one of
 * them, because they copy encryption, exclusivity, fields, language, sort order and block size
 * from the data file. The destructor releases the slots and closes the handles.
 */
#include "tools/lib/ToolTable.h"

#include "engine/base/EngineError.h"
#include "engine/files/LockRegions.h"
#include "engine/files/TableCreator.h"
#include "tools/lib/ToolCommandLine.h"

namespace strata::tool {

TToolTable::TToolTable(TTablePath path) : path_(std::move(path)) {}

// Unlock runs before the closes, so the slots are released even when closing throws.
TToolTable::~TToolTable() {
  Unlock();
  try {
    if (blob_.IsOpen) blob_.Close();
    if (index_.IsOpen) index_.Close();
    if (data_.IsOpen) data_.Close();
  } catch (...) {
    // Closing a handle that was only read from does not fail in a way that
    // could be acted upon.
  }
}

void TToolTable::LockForReading() {
  // The index file carries the table's read slots; without it there is no
  // writer to keep out (and OpenIndex reports the missing file).
  index_lock_.FileName = path_.FilePath(kIndexFileExtension);
  if (!index_lock_.Exists()) return;
  index_lock_.Open();
  // An index file that is read-only by attribute gets no slot, and this early return also leaves
  // the BLOB file unlocked.
  if (index_lock_.ReadOnlyByAttribute) return;
  if (!LockReadSlot(index_lock_, index_slot_)) {
    RaiseEngineError(STRATA_LOCKTIMEOUT,
                     {.DatabaseName = path_.Directory, .TableName = path_.TableName});
  }
  blob_lock_.FileName = path_.FilePath(kBlobFileExtension);
  if (!blob_lock_.Exists()) return;
  blob_lock_.Open();
  if (blob_lock_.ReadOnlyByAttribute) return;
  // The index slot already taken is released before the error is raised.
  if (!LockReadSlot(blob_lock_, blob_slot_)) {
    Unlock();
    RaiseEngineError(STRATA_LOCKTIMEOUT,
                     {.DatabaseName = path_.Directory, .TableName = path_.TableName});
  }
}

void TToolTable::Unlock() noexcept {
  // A slot of 0 means none is held.
  if (blob_slot_ != 0) UnlockReadSlot(blob_lock_, blob_slot_);
  if (index_slot_ != 0) UnlockReadSlot(index_lock_, index_slot_);
  blob_slot_ = 0;
  index_slot_ = 0;
  try {
    if (blob_lock_.IsOpen) blob_lock_.Close();
    if (index_lock_.IsOpen) index_lock_.Close();
  } catch (...) {
  }
}

void TToolTable::Open(const std::string& password) {
  LockForReading();
  OpenData(password);
}

// exclusive_ is set first because OpenIndex and OpenBlob copy it into their handles.
void TToolTable::OpenExclusive(const std::string& password) {
  exclusive_ = true;
  data_.Exclusive = true;
  OpenData(password);
  RequireWritable(data_);
}

void TToolTable::RequireWritable(const TFileHandler& file) const {
  // Only an exclusive opening demands writability; a shared opening may read read-only files.
  if (exclusive_ && file.ReadOnly) {
    RaiseEngineError(STRATA_OSEACCES,
                     {.DatabaseName = path_.Directory, .TableName = path_.TableName});
  }
}

void TToolTable::OpenData(const std::string& password) {
  data_.FileName = path_.FilePath(kDataFileExtension);
  data_.Open();
  // No password gives "not sufficient rights", a wrong one "invalid password"; ToolCursor maps its
  // errors the same way.
  if (data_.Encrypted() && password != data_.GetPassword()) {
    RaiseEngineError(password.empty() ? STRATA_NOTSUFFTABLERIGHTS : STRATA_INVALIDPASSWORD,
                     {.DatabaseName = path_.Directory, .TableName = path_.TableName});
  }
  // Cleared first so that opening again does not duplicate the fields.
  fields_.clear();
  for (int position = 1; position <= data_.FieldCount(); ++position) {
    fields_.push_back(data_.Field(position));
  }
}

void TToolTable::OpenIndex() {
  index_.FileName = path_.FilePath(kIndexFileExtension);
  index_.Encrypted = data_.Encrypted();
  index_.Exclusive = exclusive_;
  index_.SetTableContext(fields_, data_.LanguageId(), data_.SortId());
  index_.Open();
  RequireWritable(index_);
  data_.HasPrimaryKey =
      !index_.NoPrimaryKey() && index_.Descriptor(kPrimaryIndexSlot).FieldCount > 0;
}

void TToolTable::OpenBlob() {
  blob_.FileName = path_.FilePath(kBlobFileExtension);
  blob_.BlockSize = data_.BlobBlockSize();
  blob_.Encrypted = data_.Encrypted();
  blob_.Exclusive = exclusive_;
  blob_.Open();
  RequireWritable(blob_);
}

std::string EngineErrorText(const EStrataEngineError& error) {
  std::string text = error.what();
  if (!error.DetailText.empty()) text += " (" + error.DetailText + ")";
  return text;
}

bool TableFileExists(const TTablePath& path, const char* extension) {
  // The probe handler is never opened; it only tests whether the file exists.
  TFileHandler probe;
  probe.FileName = path.FilePath(extension);
  return probe.Exists();
}

std::string MissingIndexFileText() {
  return std::string("the index file is missing; \"") + kToolName +
         " repair\" rebuilds it from the data file";
}

}  // namespace strata::tool
