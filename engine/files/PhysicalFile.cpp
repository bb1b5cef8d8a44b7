/*
 * Implements a disk-backed TAbstractFile over one operating-system handle that all engine handle
 * ids share. The first OpenHandle or CreateNew opens it, and ReleaseHandle of the last id closes
 * it. Every method takes Section, and a single position_ serves all ids, so the id arguments of
 * reads, writes and seeks are ignored. Exclusive holders lock the file's own region from
 * ExclusiveRegionOf and record it in Locks next to the byte locks from LockBytes; closing the
 * handle drops them all. A temporary file opened through OpenHandle is deleted when its handle
 * closes.
 */
#include "engine/files/PhysicalFile.h"

#include <cstdint>
#include <limits>
#include <mutex>
#include <utility>

#include "engine/base/EngineError.h"
#include "engine/files/FileHandler.h"
#include "engine/files/LockRegions.h"
#include "engine/files/OsErrorCode.h"

namespace strata {

TPhysicalFile::TPhysicalFile(std::string file_name, bool exclusive, bool temporary)
    : TAbstractFile(std::move(file_name), exclusive, temporary) {}

TPhysicalFile::~TPhysicalFile() {
  CloseOsHandle();
}

void TPhysicalFile::CloseOsHandle() {
  // A second call finds no handle and returns here, so closing twice does nothing.
  if (OSHandle == kNoOsHandle) return;
  OsCloseFile(OSHandle);  // the operating system drops this handle's locks
  OSHandle = kNoOsHandle;
  // Locks mirrors what this handle holds, so it is emptied together with the handle.
  Locks.clear();
  identity_.reset();
  // The file is deleted only after its handle is closed.
  if (delete_on_close_) {
    delete_on_close_ = false;
    OsDeleteFile(FileName);
  }
}

std::optional<TOsByteRange> TPhysicalFile::ExclusiveRange() const {
  const std::optional<TLockSpan> region = ExclusiveRegionOf(FileName);
  if (!region) return std::nullopt;
  return TOsByteRange{region->Offset, region->Length};
}

int32_t TPhysicalFile::HoldExclusiveRange() {
  const std::optional<TOsByteRange> range = ExclusiveRange();
  if (!range) return 0;
  // A refusal caused by a conflicting lock becomes STRATA_OSEACCES; any other failure is
  // translated from its error number.
  if (!OsLockRange(OSHandle, range->Offset, range->Length)) {
    const int error = LastOSError();
    if (OsLockRefused(error)) return -static_cast<int32_t>(STRATA_OSEACCES);
    return -static_cast<int32_t>(TranslateOSError(error));
  }
  AddLock(range->Length, range->Offset);
  return 0;
}

int64_t TPhysicalFile::GetSize() {
  std::lock_guard guard(Section);
  if (OSHandle == kNoOsHandle) return -1;
  return OsHandleSize(OSHandle);
}

int32_t TPhysicalFile::CreateNew() {
  std::lock_guard guard(Section);
  // A create on a file that is already open is refused without touching it.
  if (OSHandle != kNoOsHandle) return -static_cast<int32_t>(STRATA_OSEACCES);
  const std::optional<TOsByteRange> range = ExclusiveRange();
  const int32_t handle = EngineResult(OsCreateFile(FileName, range));
  if (handle < 0) return handle;
  OSHandle = handle;
  position_ = 0;
  // OsCreateFile took the range before truncating; it stays held.
  if (range) AddLock(range->Length, range->Offset);
  identity_ = OsHandleIdentity(OSHandle);
  ReadOnly = false;
  ReadOnlyByAttribute = false;
  delete_on_close_ = false;  // a created temporary file is not deleted on close
  const int32_t id = AddHandle();
  // If no id can be added, the new handle is closed, and the created file stays on disk because
  // delete_on_close_ is false.
  if (id < 0) CloseOsHandle();
  return id;
}

int32_t TPhysicalFile::OpenHandle() {
  std::lock_guard guard(Section);
  // Only the first handle opens the operating-system file; later ids share it and its mode.
  if (OpenCount == 0) {
    ReadOnlyByAttribute = false;
    bool read_only_attribute = false;
    const int32_t attr = EngineResult(OsGetReadOnlyAttribute(FileName, read_only_attribute));
    if (attr < 0) return attr;
    // A read-only attribute makes this open read-only and is noted separately in
    // ReadOnlyByAttribute.
    if (read_only_attribute) {
      ReadOnly = true;
      ReadOnlyByAttribute = true;
    }
    int32_t handle = EngineResult(OsOpenFile(FileName, !ReadOnly, Exclusive));
    if (handle < 0) {
      // A refused read-write open falls back to read-only with the same sharing.
      if (ReadOnly) return handle;
      handle = EngineResult(OsOpenFile(FileName, false, Exclusive));
      if (handle < 0) return handle;
      ReadOnly = true;
    }
    OSHandle = handle;
    position_ = 0;
    identity_ = OsHandleIdentity(OSHandle);
    if (Exclusive) {
      const int32_t held = HoldExclusiveRange();
      if (held < 0) {
        CloseOsHandle();  // the file stays: it was never ours
        return held;
      }
    }
    // This is set only after the exclusive range is held, so a failed open does not schedule a
    // delete.
    delete_on_close_ = Temporary;
  }
  const int32_t id = AddHandle();
  // The handle is closed only when AddHandle failed and no other id holds it.
  if (id < 0 && OpenCount == 0) CloseOsHandle();
  return id;
}

void TPhysicalFile::ReleaseHandle(int32_t id) {
  std::lock_guard guard(Section);
  const int index = FindHandle(id);
  // Unknown ids are ignored.
  if (index < 0) return;
  Handles.erase(Handles.begin() + index);
  --OpenCount;
  if (OpenCount == 0) CloseOsHandle();
}

int32_t TPhysicalFile::RenameTo(const std::string& new_name) {
  std::lock_guard guard(Section);
  // FileName changes only when the move succeeds; the exclusive range goes to OsMoveFile along
  // with the names.
  const int32_t result = EngineResult(OsMoveFile(FileName, new_name, ExclusiveRange()));
  if (result < 0) return result;
  FileName = new_name;
  return 0;
}

int32_t TPhysicalFile::RemoveFile() {
  std::lock_guard guard(Section);
  return EngineResult(OsDeleteFile(FileName, ExclusiveRange()));
}

int64_t TPhysicalFile::ReadBytes(int32_t /*id*/, void* buffer, int64_t count) {
  std::lock_guard guard(Section);
  if (OSHandle == kNoOsHandle) return -1;
  const int64_t read = OsReadFileAt(OSHandle, buffer, count, position_);
  // Only a positive count moves the position; a return of 0 or a failure leaves it where it was.
  if (read > 0) position_ += read;
  return read;
}

int64_t TPhysicalFile::WriteBytes(int32_t /*id*/, const void* buffer, int64_t count) {
  std::lock_guard guard(Section);
  if (OSHandle == kNoOsHandle) return -1;
  // A zero-byte write sets the file's size to the current position, truncating or extending it.
  if (count == 0) return OsSetFileSize(OSHandle, position_) ? 0 : -1;
  const int64_t written = OsWriteFileAt(OSHandle, buffer, count, position_);
  if (written > 0) position_ += written;
  return written;
}

bool TPhysicalFile::Flush() {
  std::lock_guard guard(Section);
  return OSHandle != kNoOsHandle && OsFlushFile(OSHandle);
}

int64_t TPhysicalFile::SeekTo(int32_t /*id*/, int origin, int64_t offset) {
  std::lock_guard guard(Section);
  if (OSHandle == kNoOsHandle) return -1;
  int64_t base = 0;
  switch (origin) {
    case SEEK_FROM_START:
      break;
    case SEEK_FROM_CURRENT:
      base = position_;
      break;
    case SEEK_FROM_END:
      // The end is read from the handle on each call, so it reflects growth made through other
      // handles.
      base = OsHandleSize(OSHandle);
      if (base < 0) return -1;
      break;
    default:
      return -1;
  }
  // Like the operating system: the offset is added to the origin, and a
  // negative result is refused (the position stays).
  if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) || base + offset < 0) {
    return -1;
  }
  position_ = base + offset;
  return position_;
}

bool TPhysicalFile::LockBytes(int64_t length, int64_t offset) {
  std::lock_guard guard(Section);
  LockFailure = 0;
  // The lock list is checked before the operating system, so overlaps with this handle's own locks
  // are refused as well.
  if (OSHandle == kNoOsHandle || !LockListAllows(length, offset)) return false;
  if (!OsLockRange(OSHandle, offset, length)) {
    // A refusal leaves LockFailure at 0, which WithRetries reads as a reason to try again; only
    // other errors are stored.
    if (!OsLockRefused(LastOSError())) LockFailure = LastOSError();
    return false;
  }
  AddLock(length, offset);
  return true;
}

bool TPhysicalFile::UnlockBytes(int64_t length, int64_t offset) {
  std::lock_guard guard(Section);
  LockFailure = 0;
  // Only a range that the lock list reports as held is passed to the operating system.
  if (OSHandle == kNoOsHandle || !HasLock(length, offset)) return false;
  if (!OsUnlockRange(OSHandle, offset, length)) {
    LockFailure = LastOSError();
    return false;
  }
  // The lock entry is removed by its offset.
  Locks.erase(offset);
  return true;
}

}  // namespace strata
