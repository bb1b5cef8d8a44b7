// TPhysicalFile: a shared file on disk.
//
// One operating-system handle per file and process, open exactly while
// OpenCount > 0; every handle id of the file uses it, so reads, writes and
// seeks move one shared position (callers bracket seek and transfer with
// Enter/Leave). The position is kept here rather than in the operating
// system, so a seek costs no system call and a transfer is one positioned
// read or write. Byte-range locks go to the operating system (refused by any
// other process's overlapping lock) and to the lock list (refused by any
// overlapping lock of this process, also through the same handle).
// Exclusive opens refuse, and are refused by, any other open of the file in
// other processes (OsOpenFile); within the process the open-file list does it.
// An exclusive (or newly created) table file also holds its region of the
// locking protocol (ExclusiveRegionOf) while its handle is open, so that
// programs that only follow the byte-range locks stay out as well; the
// region is in the lock list like any other lock. Deleting, moving and
// truncating a table file take the same region first.
#pragma once

#include <optional>
#include <string>

#include "engine/files/AbstractFile.h"
#include "platform/OsFile.h"

namespace strata {

class TPhysicalFile : public TAbstractFile {
 public:
  TPhysicalFile(std::string file_name, bool exclusive, bool temporary);
  ~TPhysicalFile() override;

  bool IsMemoryFile() const override { return false; }
  int64_t GetSize() override;
  int32_t CreateNew() override;
  int32_t OpenHandle() override;
  void ReleaseHandle(int32_t id) override;
  int32_t RenameTo(const std::string& new_name) override;
  int32_t RemoveFile() override;
  int64_t ReadBytes(int32_t id, void* buffer, int64_t count) override;
  int64_t WriteBytes(int32_t id, const void* buffer, int64_t count) override;
  bool Flush() override;
  int64_t SeekTo(int32_t id, int origin, int64_t offset) override;
  bool LockBytes(int64_t length, int64_t offset) override;
  bool UnlockBytes(int64_t length, int64_t offset) override;

  // Device and inode of the open file (empty while closed), so that two
  // names of one file find the same shared file.
  std::optional<TFileIdentity> Identity() const { return identity_; }

  TOsHandle OSHandle = kNoOsHandle;

 private:
  void CloseOsHandle();
  // The protocol region of this table file, for the operating system.
  std::optional<TOsByteRange> ExclusiveRange() const;
  // Takes ExclusiveRange (when there is one) through the open handle: 0 or
  // a negated engine code (STRATA_OSEACCES when another open holds it).
  int32_t HoldExclusiveRange();

  bool delete_on_close_ = false;
  std::optional<TFileIdentity> identity_;
  // Where the next transfer starts; 0 when the handle opens.
  int64_t position_ = 0;
};

}  // namespace strata
