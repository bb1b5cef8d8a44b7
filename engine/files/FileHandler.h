// TFileHandler: one table file (data, index or BLOB file) of a shared table.
//
// A handler holds one handle id on a shared file from the process-wide open-file
// list, so every handler of the same file in the process shares one operating
// system handle, one critical section and one set of byte-range locks.
// Failures raise an engine error with FileName as the table name; LockRange
// never raises. Every transfer follows one pattern, inside one critical-section
// bracket: EnterFile, SeekTo(0, offset), ReadBytes/WriteBytes, LeaveFile.
#pragma once

#include <cstdint>
#include <string>

namespace strata {

class TAbstractFile;

// Progress callback of whole-file copies: (callback data, percentage).
using TCopyProgress = void (*)(void* data, int percent);

enum TSeekOrigin : int { SEEK_FROM_START = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };

class TFileHandler {
 public:
  TFileHandler();
  virtual ~TFileHandler();
  TFileHandler(const TFileHandler&) = delete;
  TFileHandler& operator=(const TFileHandler&) = delete;

  virtual void Open();
  virtual void Close();
  virtual void CreateNew();
  virtual void RemoveFile();
  virtual void RenameTo(const std::string& new_name);
  virtual void CopyToFile(const std::string& other_name, bool other_in_memory, bool compress,
                          int progress_step, TCopyProgress callback, void* callback_data);
  virtual void CopyFromFile(const std::string& other_name, bool other_in_memory, bool compress,
                            int progress_step, TCopyProgress callback, void* callback_data);
  // Reads at the shared file's current position; a short read raises
  // STRATA_READERR unless allow_short is set. Returns the number read.
  virtual int64_t ReadBytes(void* buffer, int64_t count, bool allow_short = false);
  // The change counter that leads the file's header, as stored now (taken
  // out of the data scrambling when scrambled is set); false when the file
  // is too short to hold it.
  bool ReadStoredChangeCount(int32_t& count, bool scrambled);
  // Writes at the current position; a count of 0 truncates the file there.
  virtual int64_t WriteBytes(const void* buffer, int64_t count);
  virtual void FlushToDisk();

  // Locks (lock = true) or unlocks [offset, offset + length - 1]; false when
  // refused or when the handler is not open.
  bool LockRange(bool lock, int64_t length, int64_t offset);
  // After LockRange answered false: the operating-system error when the call
  // failed (no locks on that file system, ...), 0 when the range was refused
  // or the handler is not open.
  int LockFailure() const;
  int64_t SeekTo(int origin, int64_t offset);
  int64_t GetFileSize();
  bool Exists() const;
  void EnterFile();
  void LeaveFile();

  // Filled by the table object before Open / CreateNew.
  bool InMemory = false;
  std::string FileName;  // folder, table name and extension
  bool Exclusive = false;
  bool ReadOnly = false;  // overwritten by Open with the shared file's state
  bool Temporary = false;

  // Filled by Open.
  TAbstractFile* SharedFile = nullptr;
  int32_t HandleId = 0;
  bool ReadOnlyByAttribute = false;
  bool IsOpen = false;
};

// RAII bracket around EnterFile/LeaveFile.
class TFileGuard {
 public:
  explicit TFileGuard(TFileHandler& file) : file_(file) { file_.EnterFile(); }
  ~TFileGuard() { file_.LeaveFile(); }
  TFileGuard(const TFileGuard&) = delete;
  TFileGuard& operator=(const TFileGuard&) = delete;

 private:
  TFileHandler& file_;
};

}  // namespace strata
