/*
 * Carries out TFileHandler's operations through the process-wide file list (open, create, delete,
 * rename, copy) and through the shared TAbstractFile (transfers, seeks, locks, flush). Both report
 * failure as negative results, which each method turns into an engine error naming FileName. Open
 * and CreateNew set SharedFile, HandleId and IsOpen together, and Close and the destructor detach
 * and then clear all three, so a closed handler can be opened again. Only a positive HandleId with
 * a non-null SharedFile counts as an attachment to detach.
 */
#include "engine/files/FileHandler.h"

#include "engine/base/EngineError.h"
#include "engine/files/AbstractFile.h"
#include "engine/files/ChangeCount.h"
#include "engine/files/Codec.h"
#include "engine/files/FileList.h"
#include "engine/files/Scramble.h"

namespace strata {

namespace {

// The shared-file layer reports failures as negated engine codes.
[[noreturn]] void RaiseFileError(int64_t negated_code, const std::string& file_name) {
  // Undoes the negation: a result of -5 raises engine code 5.
  RaiseEngineError(static_cast<TEngineErrorCode>(-negated_code), {.TableName = file_name});
}

}  // namespace

TFileHandler::TFileHandler() = default;

TFileHandler::~TFileHandler() {
  // Destructors run during unwinding too: closing never raises.
  if (HandleId > 0 && SharedFile != nullptr) FileList().DetachFile(SharedFile, InMemory, HandleId);
  SharedFile = nullptr;
  HandleId = 0;
  IsOpen = false;
}

void TFileHandler::Open() {
  // A second Open keeps the first handle and leaves ReadOnly as the first Open set it.
  if (IsOpen) return;
  TFileList& list = FileList();
  // A missing file raises STRATA_OSENOENT before anything is attached.
  if (!list.FileExists(FileName, InMemory))
    RaiseEngineError(STRATA_OSENOENT, {.TableName = FileName});
  bool read_only = ReadOnly;
  bool read_only_by_attribute = false;
  TAbstractFile* file = nullptr;
  // read_only goes in as the request and comes back as the shared file's state; working on locals
  // leaves the members untouched when the attach fails.
  const int32_t id = list.AttachFile(
      FileName, {.InMemory = InMemory, .Temporary = Temporary, .Exclusive = Exclusive}, read_only,
      read_only_by_attribute, file);
  // Any negative id raises here, so the members below are set only after a successful attach.
  if (id < 0) RaiseFileError(id, FileName);
  SharedFile = file;
  HandleId = id;
  ReadOnly = read_only;
  ReadOnlyByAttribute = read_only_by_attribute;
  IsOpen = true;
}

void TFileHandler::Close() {
  // The fields are cleared either way, so Close on a handler that is already closed changes
  // nothing.
  if (HandleId > 0 && SharedFile != nullptr) FileList().DetachFile(SharedFile, InMemory, HandleId);
  SharedFile = nullptr;
  HandleId = 0;
  IsOpen = false;
}

void TFileHandler::CreateNew() {
  // A handler that is still open would lose its handle on the old file.
  Close();
  TAbstractFile* file = nullptr;
  const int32_t id =
      FileList().CreateAndAttach(FileName, {.InMemory = InMemory, .Temporary = Temporary}, file);
  if (id < 0) RaiseFileError(id, FileName);
  SharedFile = file;
  HandleId = id;
  // A newly created file is writable whatever ReadOnly held before.
  ReadOnly = false;
  ReadOnlyByAttribute = false;
  IsOpen = true;
}

void TFileHandler::RemoveFile() {
  const int32_t result = FileList().DeleteByName(FileName, InMemory);
  if (result < 0) RaiseFileError(result, FileName);
}

void TFileHandler::RenameTo(const std::string& new_name) {
  const int32_t result = FileList().RenameByName(FileName, InMemory, new_name);
  if (result < 0) RaiseFileError(result, FileName);
  // The name changes only after the rename succeeded, so a failed rename leaves FileName on the
  // old file.
  FileName = new_name;
}

void TFileHandler::CopyToFile(const std::string& other_name, bool other_in_memory, bool compress,
                              int progress_step, TCopyProgress callback, void* callback_data) {
  // A copy that cannot run must not look like one that did.
  if (!IsOpen || SharedFile == nullptr) RaiseEngineError(STRATA_OSEBADF, {.TableName = FileName});
  // The copy runs on this handler's own handle id, so it goes through the same shared file as
  // every other transfer.
  const int32_t result = FileList().CopyOut(SharedFile, HandleId, progress_step, callback,
                                            callback_data, compress, other_name, other_in_memory);
  if (result < 0) RaiseFileError(result, FileName);
}

void TFileHandler::CopyFromFile(const std::string& other_name, bool other_in_memory, bool compress,
                                int progress_step, TCopyProgress callback, void* callback_data) {
  if (!IsOpen || SharedFile == nullptr) RaiseEngineError(STRATA_OSEBADF, {.TableName = FileName});
  const int32_t result = FileList().CopyIn(SharedFile, HandleId, progress_step, callback,
                                           callback_data, compress, other_name, other_in_memory);
  if (result < 0) RaiseFileError(result, FileName);
}

int64_t TFileHandler::ReadBytes(void* buffer, int64_t count, bool allow_short) {
  if (SharedFile == nullptr) RaiseEngineError(STRATA_READERR, {.TableName = FileName});
  const int64_t n = SharedFile->ReadBytes(HandleId, buffer, count);
  // A failed read is an error even where a short one is allowed.
  if (n < 0 || (n != count && !allow_short)) {
    RaiseEngineError(STRATA_READERR, {.TableName = FileName});
  }
  return n;
}

bool TFileHandler::ReadStoredChangeCount(int32_t& count, bool scrambled) {
  uint8_t stored[kChangeCountSize];
  {
    // The guard keeps the seek and the read in one critical section, so no other handler of the
    // file moves the shared position between them; it is released before unscrambling.
    TFileGuard guard(*this);
    SeekTo(SEEK_FROM_START, 0);
    // A file shorter than the counter answers false instead of raising, because allow_short is
    // set.
    if (ReadBytes(stored, kChangeCountSize, true) != kChangeCountSize) return false;
  }
  // Scrambling restarts at the header's first byte, so the counter's bytes
  // unscramble on their own.
  if (scrambled) ScrambleBytes(stored, sizeof stored, kDataScrambleSeed);
  count = DecodeI32LE(stored);
  return true;
}

int64_t TFileHandler::WriteBytes(const void* buffer, int64_t count) {
  if (SharedFile == nullptr) RaiseEngineError(STRATA_WRITEERR, {.TableName = FileName});
  const int64_t n = SharedFile->WriteBytes(HandleId, buffer, count);
  // Unlike reads, every short write raises.
  if (n != count) RaiseEngineError(STRATA_WRITEERR, {.TableName = FileName});
  return n;
}

void TFileHandler::FlushToDisk() {
  // A missing shared file and a failed flush raise the same error.
  if (SharedFile == nullptr || !SharedFile->Flush()) {
    RaiseEngineError(STRATA_WRITEERR, {.TableName = FileName});
  }
}

bool TFileHandler::LockRange(bool lock, int64_t length, int64_t offset) {
  if (!IsOpen || SharedFile == nullptr) return false;
  return lock ? SharedFile->LockBytes(length, offset) : SharedFile->UnlockBytes(length, offset);
}

int TFileHandler::LockFailure() const {
  // Answers 0 when not open, matching the false LockRange gives then.
  return IsOpen && SharedFile != nullptr ? SharedFile->LockFailure : 0;
}

int64_t TFileHandler::SeekTo(int origin, int64_t offset) {
  if (SharedFile == nullptr) return -1;
  return SharedFile->SeekTo(HandleId, origin, offset);
}

int64_t TFileHandler::GetFileSize() {
  if (SharedFile == nullptr) return -1;
  TAbstractFile& file = *SharedFile;
  // Entering first keeps other handlers from moving the shared position while it is borrowed.
  file.Enter();
  // The current position is saved and put back after seeking to the end, so a caller's transfer
  // resumes where it was; a negative saved position is not restored.
  const int64_t position = file.SeekTo(HandleId, SEEK_FROM_CURRENT, 0);
  const int64_t size = file.SeekTo(HandleId, SEEK_FROM_END, 0);
  if (position >= 0) file.SeekTo(HandleId, SEEK_FROM_START, position);
  file.Leave();
  return size;
}

bool TFileHandler::Exists() const {
  return FileList().FileExists(FileName, InMemory);
}

void TFileHandler::EnterFile() {
  if (SharedFile != nullptr) SharedFile->Enter();
}

void TFileHandler::LeaveFile() {
  if (SharedFile != nullptr) SharedFile->Leave();
}

}  // namespace strata
