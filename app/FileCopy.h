// Whole-file copies for the backups of project tables: every byte goes
// through the host's file services, reaches the disk (flushed) before the
// copy counts as done, and a short read or write is an error, never a
// silently shorter copy.
#pragma once

#include <string>

#include "platform/OsFile.h"

namespace morvasync {

// A host file handle closed with its owner.
class TOsFileHandle {
 public:
  explicit TOsFileHandle(strata::TOsHandle handle = strata::kNoOsHandle) : handle_(handle) {}
  ~TOsFileHandle() { Close(); }
  TOsFileHandle(TOsFileHandle&& other) noexcept : handle_(other.handle_) {
    other.handle_ = strata::kNoOsHandle;
  }
  TOsFileHandle& operator=(TOsFileHandle&&) = delete;
  TOsFileHandle(const TOsFileHandle&) = delete;
  TOsFileHandle& operator=(const TOsFileHandle&) = delete;

  strata::TOsHandle Get() const { return handle_; }
  void Close();

 private:
  strata::TOsHandle handle_;
};

// Opens an existing file (shared, for reading, or exclusive, for reading and
// writing); raises std::runtime_error naming the file and the reason.
TOsFileHandle OpenForCopy(const std::string& path, bool exclusive_write);

// Replaces the whole content of `to` (opened for writing) with the content
// of `from`, from the start, and flushes it. Raises std::runtime_error
// naming `to_name` when anything fails.
void CopyFileContents(const TOsFileHandle& from, const TOsFileHandle& to,
                      const std::string& to_name);

// Copies the file `from` into the new file `to` (created; an existing one
// is an error) and flushes it.
void CopyToNewFile(const std::string& from, const std::string& to);

}  // namespace morvasync
