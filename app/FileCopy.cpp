/*
 * Wraps host file handles in a move-only owner and copies file contents in 1 MiB chunks. Every
 * failed open, seek, read, write, end-of-file set or flush becomes a runtime_error naming the file
 * and the OS error text. CopyToNewFile refuses an existing target, opens the source shared,
 * creates the target, and hands both to CopyFileContents.
 */
#include "app/FileCopy.h"

#include <cstring>
#include <stdexcept>
#include <vector>

namespace morvasync {
namespace {

// Bytes moved per read and write.
constexpr int64_t kCopyChunk = 1 << 20;
constexpr int kFromStart = 0;

[[noreturn]] void RaiseFileError(const std::string& what, const std::string& path, int error) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

}  // namespace

void TOsFileHandle::Close() {
  // Close can be called repeatedly: the reset to kNoOsHandle means a later Close, the destructor
  // or a moved-from owner closes nothing.
  if (handle_ == strata::kNoOsHandle) return;
  strata::OsCloseFile(handle_);
  handle_ = strata::kNoOsHandle;
}

TOsFileHandle OpenForCopy(const std::string& path, bool exclusive_write) {
  // Failure comes back as a negative error number, so -handle is what strerror receives.
  const int32_t handle = strata::OsOpenFile(path, exclusive_write, exclusive_write);
  if (handle < 0) RaiseFileError("Cannot open", path, -handle);
  return TOsFileHandle(handle);
}

void CopyFileContents(const TOsFileHandle& from, const TOsFileHandle& to,
                      const std::string& to_name) {
  if (strata::OsSeekFile(from.Get(), kFromStart, 0) != 0 ||
      strata::OsSeekFile(to.Get(), kFromStart, 0) != 0) {
    RaiseFileError("Cannot position in", to_name, strata::LastOSError());
  }
  std::vector<char> buffer(static_cast<size_t>(kCopyChunk));
  for (;;) {
    const int64_t got = strata::OsReadFile(from.Get(), buffer.data(), kCopyChunk);
    if (got < 0) RaiseFileError("Cannot read the copy of", to_name, strata::LastOSError());
    // A zero read ends the loop; any write shorter than the bytes read is an error, never a
    // partial copy.
    if (got == 0) break;
    if (strata::OsWriteFile(to.Get(), buffer.data(), got) != got) {
      RaiseFileError("Cannot write", to_name, strata::LastOSError());
    }
  }
  // Setting the end of file at the written position keeps a longer old target from keeping its
  // tail.
  if (!strata::OsSetEndOfFile(to.Get()) || !strata::OsFlushFile(to.Get())) {
    RaiseFileError("Cannot write", to_name, strata::LastOSError());
  }
}

void CopyToNewFile(const std::string& from, const std::string& to) {
  if (strata::OsFileExists(to)) RaiseFileError("Will not replace", to, EEXIST);
  const TOsFileHandle source = OpenForCopy(from, false);
  const int32_t created = strata::OsCreateFile(to);
  if (created < 0) RaiseFileError("Cannot create", to, -created);
  const TOsFileHandle copy(created);
  CopyFileContents(source, copy, to);
}

}  // namespace morvasync
