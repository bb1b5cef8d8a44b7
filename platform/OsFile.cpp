#include "platform/OsFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "platform/FaultInjection.h"

namespace strata {

namespace {

// Sharing between processes.
//
// Every open takes a shared (read) open-file-description lock on the byte
// kShareOpenByte; an exclusive open also takes one on kShareExclusiveByte.
// After taking its own locks an opener tests (F_OFD_GETLK with a write lock,
// which reports any lock of another description) the byte that tells it about
// the others: an exclusive opener tests kShareOpenByte (anyone else open at
// all), a shared opener tests kShareExclusiveByte (anyone open exclusively).
// Because each side publishes before it tests, of two racing openers at least
// one sees the other; both may refuse, never both succeed. Only read locks
// are taken, so this works through read-only descriptors too (a write lock
// needs write access; F_OFD_GETLK does not).
//
// Why this cannot disturb the table format's locks: every lock region of the
// formats lies in [4094967293, 4294967295] and file contents stay below
// 4,000,000,000, while these two bytes lie at 2^33 and 2^33 + 1, far above
// anything the format reads, writes or locks; and they are only ever read
// locks, which conflict with nothing but a write lock on those very bytes.
constexpr int64_t kShareOpenByte = int64_t{1} << 33;
constexpr int64_t kShareExclusiveByte = kShareOpenByte + 1;

// The largest piece one write call hands to the kernel. The page cache sizes
// the memory it takes for a write by the write's length, and a later small
// write into such a large piece of cache costs time in proportion to the
// whole piece (the file system walks every block of it). A table written in
// one big run, then changed a page at a time, made every small commit slower
// the larger the table was; pieces of this size keep that walk short.
constexpr int64_t kMaxWritePiece = int64_t{64} * 1024;

// Every lock offset of the table formats lies above 2^31 and the sharing
// bytes above 2^32: file offsets must be 64 bits wide.
static_assert(sizeof(off_t) == 8, "a 64-bit off_t is required");

// Permissions of a newly created file (before the process's umask).
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kAllWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

int32_t NegatedErrno() {
  return -errno;
}

bool AsciiEqualNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a);
    unsigned char y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
    if (x == 0) return true;
  }
}

bool SetLock(TOsHandle handle, short type, int64_t offset, int64_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  lock.l_pid = 0;
  while (fcntl(handle, F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// True when another open file description holds any lock on the byte.
bool OthersHoldByte(TOsHandle handle, int64_t offset) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = 1;
  lock.l_pid = 0;
  if (fcntl(handle, F_OFD_GETLK, &lock) != 0) return true;  // cannot tell: refuse
  return lock.l_type != F_UNLCK;
}

// Publishes this open and checks the others; false (with the sharing locks
// of this description released) when the sharing rules refuse it.
bool JoinSharing(TOsHandle handle, bool exclusive) {
  if (!SetLock(handle, F_RDLCK, kShareOpenByte, 1)) return false;
  if (exclusive && !SetLock(handle, F_RDLCK, kShareExclusiveByte, 1)) {
    SetLock(handle, F_UNLCK, kShareOpenByte, 1);
    return false;
  }
  const bool refused = exclusive ? OthersHoldByte(handle, kShareOpenByte)
                                 : OthersHoldByte(handle, kShareExclusiveByte);
  if (refused) {
    SetLock(handle, F_UNLCK, kShareOpenByte, 2);
    return false;
  }
  return true;
}

// Locks guard through fd (a write lock when fd may write): 0, or
// EACCES negated when another open holds a lock there, or the failure of the
// call itself negated (errno kept).
int32_t TakeGuard(TOsHandle fd, const TOsByteRange& guard) {
  const short type = OsHandleWritable(fd) ? F_WRLCK : F_RDLCK;
  if (SetLock(fd, type, guard.Offset, guard.Length)) return 0;
  return OsLockRefused(errno) ? -EACCES : NegatedErrno();
}

// Closes fd without letting the close change errno.
void CloseKeepingErrno(TOsHandle fd) {
  const int error = errno;
  close(fd);
  errno = error;
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// True when some open (of any process) holds the file through OsOpenFile or
// OsCreateFile: such a file is neither deleted nor moved, as on hosts whose
// sharing modes refuse it.
bool FileInUse(const std::string& name) {
  const int fd = OpenRetrying(name.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  const bool in_use = OthersHoldByte(fd, kShareOpenByte);
  close(fd);
  return in_use;
}

// Holds a guard range on a file through a description of its own while a
// delete or move runs; released when the object goes.
class TGuardHold {
 public:
  TGuardHold() = default;
  TGuardHold(const TGuardHold&) = delete;
  TGuardHold& operator=(const TGuardHold&) = delete;
  ~TGuardHold() {
    if (fd_ >= 0) close(fd_);
  }

  // 0 or a negated engine code. A file that cannot be opened at all is left
  // to the operation, which reports why.
  int32_t Take(const std::string& name, const std::optional<TOsByteRange>& guard) {
    if (!guard) return 0;
    fd_ = OpenRetrying(name.c_str(), O_RDWR | O_NONBLOCK);
    if (fd_ < 0) fd_ = OpenRetrying(name.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd_ < 0) return 0;
    return TakeGuard(fd_, *guard);
  }

 private:
  TOsHandle fd_ = -1;
};

}  // namespace

int LastOSError() {
  return errno;
}

std::string OsResolveFileName(const std::string& path) {
  struct stat st {};
  if (path.empty() || lstat(path.c_str(), &st) == 0) return path;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return path;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return path;
  std::string best;
  while (const dirent* entry = readdir(dir)) {
    if (AsciiEqualNoCase(entry->d_name, base.c_str()) && (best.empty() || best > entry->d_name)) {
      best = entry->d_name;
    }
  }
  closedir(dir);
  if (best.empty()) return path;
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + best;
}

int32_t OsOpenFile(const std::string& path, bool read_write, bool exclusive) {
  const std::string name = OsResolveFileName(path);
  const int fd = OpenRetrying(name.c_str(), read_write ? O_RDWR : O_RDONLY);
  if (fd < 0) return NegatedErrno();
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -EACCES;  // a folder or device is no table file
  }
  if (!JoinSharing(fd, exclusive)) {
    close(fd);
    return -EACCES;
  }
  return fd;
}

int32_t OsCreateFile(const std::string& path, const std::optional<TOsByteRange>& guard) {
  const std::string name = OsResolveFileName(path);
  const int fd = OpenRetrying(name.c_str(), O_RDWR | O_CREAT, kNewFileMode);
  if (fd < 0) return NegatedErrno();
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -EACCES;
  }
  // Truncate only once the file is ours alone: another process's open file
  // keeps its contents.
  if (!JoinSharing(fd, true)) {
    close(fd);
    return -EACCES;
  }
  if (guard) {
    const int32_t taken = TakeGuard(fd, *guard);
    if (taken < 0) {
      CloseKeepingErrno(fd);
      return taken;
    }
  }
  if (ftruncate(fd, 0) != 0) {
    const int32_t result = NegatedErrno();
    close(fd);
    return result;
  }
  return fd;
}

void OsCloseFile(TOsHandle handle) {
  if (handle >= 0) close(handle);  // also releases this description's locks
}

namespace {

// Reads count bytes through transfer(pointer, length, done) until they are
// all read, the file ends or the call fails; the number read, or -1.
template <typename TTransfer>
int64_t ReadFully(void* buffer, int64_t count, TTransfer transfer) {
  if (count < 0) {
    errno = EINVAL;
    return -1;
  }
  if (FaultDue(TFaultSite::Read)) count /= 2;
  auto* p = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = transfer(p + done, static_cast<size_t>(count - done), done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

// The same for writes: what was written before a failure counts.
template <typename TTransfer>
int64_t WriteFully(const void* buffer, int64_t count, TTransfer transfer) {
  if (count < 0) {
    errno = EINVAL;
    return -1;
  }
  if (FaultDue(TFaultSite::Write)) return -1;
  const auto* p = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const int64_t piece = std::min(count - done, kMaxWritePiece);
    const ssize_t n = transfer(p + done, static_cast<size_t>(piece), done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

bool ValidOffset(int64_t offset) {
  if (offset >= 0) return true;
  errno = EINVAL;
  return false;
}

}  // namespace

int64_t OsReadFile(TOsHandle handle, void* buffer, int64_t count) {
  return ReadFully(buffer, count,
                   [&](uint8_t* p, size_t length, int64_t) { return read(handle, p, length); });
}

int64_t OsWriteFile(TOsHandle handle, const void* buffer, int64_t count) {
  return WriteFully(buffer, count, [&](const uint8_t* p, size_t length, int64_t) {
    return write(handle, p, length);
  });
}

int64_t OsReadFileAt(TOsHandle handle, void* buffer, int64_t count, int64_t offset) {
  if (!ValidOffset(offset)) return -1;
  return ReadFully(buffer, count, [&](uint8_t* p, size_t length, int64_t done) {
    return pread(handle, p, length, static_cast<off_t>(offset + done));
  });
}

int64_t OsWriteFileAt(TOsHandle handle, const void* buffer, int64_t count, int64_t offset) {
  if (!ValidOffset(offset)) return -1;
  return WriteFully(buffer, count, [&](const uint8_t* p, size_t length, int64_t done) {
    return pwrite(handle, p, length, static_cast<off_t>(offset + done));
  });
}

int64_t OsSeekFile(TOsHandle handle, int origin, int64_t offset) {
  int whence;
  switch (origin) {
    case 0:
      whence = SEEK_SET;
      break;
    case 1:
      whence = SEEK_CUR;
      break;
    case 2:
      whence = SEEK_END;
      break;
    default:
      errno = EINVAL;
      return -1;
  }
  const off_t result = lseek(handle, static_cast<off_t>(offset), whence);
  return result < 0 ? -1 : static_cast<int64_t>(result);
}

bool OsSetEndOfFile(TOsHandle handle) {
  const off_t position = lseek(handle, 0, SEEK_CUR);
  if (position < 0) return false;
  return OsSetFileSize(handle, static_cast<int64_t>(position));
}

bool OsSetFileSize(TOsHandle handle, int64_t size) {
  if (FaultDue(TFaultSite::SetEnd)) return false;
  if (!ValidOffset(size)) return false;
  int rc;
  do {
    rc = ftruncate(handle, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool OsFlushFile(TOsHandle handle) {
  if (FaultDue(TFaultSite::Flush)) return false;
  return fsync(handle) == 0;
}

std::optional<TFileIdentity> OsHandleIdentity(TOsHandle handle) {
  struct stat st {};
  if (fstat(handle, &st) != 0) return std::nullopt;
  return TFileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::optional<TFileIdentity> OsFileIdentity(const std::string& path) {
  struct stat st {};
  if (stat(OsResolveFileName(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return TFileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

int64_t OsHandleSize(TOsHandle handle) {
  struct stat st {};
  if (fstat(handle, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool OsHandleWritable(TOsHandle handle) {
  const int flags = fcntl(handle, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

int32_t OsDeleteFile(const std::string& path, const std::optional<TOsByteRange>& guard) {
  const std::string name = OsResolveFileName(path);
  struct stat st {};
  if (lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return -EACCES;
  TGuardHold hold;
  const int32_t taken = hold.Take(name, guard);
  if (taken < 0) return taken;
  if (FileInUse(name)) return -EACCES;
  if (unlink(name.c_str()) != 0) return NegatedErrno();
  return 0;
}

int32_t OsMoveFile(const std::string& from, const std::string& to,
                   const std::optional<TOsByteRange>& guard) {
  if (FaultDue(TFaultSite::Rename)) return NegatedErrno();
  const std::string source = OsResolveFileName(from);
  const std::string target = OsResolveFileName(to);
  const auto source_id = OsFileIdentity(source);
  if (!source_id) {
    struct stat st {};
    if (lstat(source.c_str(), &st) != 0) return NegatedErrno();
    return -EACCES;  // not a regular file
  }
  TGuardHold hold;
  const int32_t taken = hold.Take(source, guard);
  if (taken < 0) return taken;
  if (FileInUse(source)) return -EACCES;
  // Never replace another file; a rename that only changes the letter case
  // of the same file is fine.
  struct stat st {};
  if (lstat(target.c_str(), &st) == 0) {
    const auto target_id = OsFileIdentity(target);
    if (!target_id || *target_id != *source_id) return -EEXIST;
  }
  if (rename(source.c_str(), to.c_str()) != 0) return NegatedErrno();
  return 0;
}

bool OsFileExists(const std::string& path) {
  return OsFileIdentity(path).has_value();
}

int64_t OsFileSize(const std::string& path) {
  struct stat st {};
  if (stat(OsResolveFileName(path).c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int32_t OsGetReadOnlyAttribute(const std::string& path, bool& read_only) {
  struct stat st {};
  if (stat(OsResolveFileName(path).c_str(), &st) != 0) return NegatedErrno();
  read_only = (st.st_mode & S_IWUSR) == 0;
  return 0;
}

int32_t OsSetReadOnlyAttribute(const std::string& path, bool read_only) {
  const std::string name = OsResolveFileName(path);
  struct stat st {};
  if (stat(name.c_str(), &st) != 0) return NegatedErrno();
  const mode_t mode = read_only ? (st.st_mode & ~kAllWriteBits) : (st.st_mode | S_IWUSR);
  if (chmod(name.c_str(), mode & 07777) != 0) return NegatedErrno();
  return 0;
}

// A caller's lock or unlock must never reach the sharing bytes: through the
// same description it would replace or drop this open's sharing locks.
bool ValidCallerRange(int64_t offset, int64_t length) {
  if (offset < 0 || length <= 0 || offset > INT64_MAX - length) return false;
  return offset + length <= kShareOpenByte || offset > kShareExclusiveByte;
}

bool OsLockRange(TOsHandle handle, int64_t offset, int64_t length) {
  if (!ValidCallerRange(offset, length)) {
    errno = EINVAL;
    return false;
  }
  if (FaultDue(TFaultSite::Lock)) return false;
  // A write lock where the handle may write; a read-only handle refuses one
  // with EBADF and takes a read lock instead. Trying first saves asking for
  // the handle's mode on every lock.
  if (SetLock(handle, F_WRLCK, offset, length)) return true;
  if (errno != EBADF) return false;
  return SetLock(handle, F_RDLCK, offset, length);
}

bool OsUnlockRange(TOsHandle handle, int64_t offset, int64_t length) {
  if (!ValidCallerRange(offset, length)) {
    errno = EINVAL;
    return false;
  }
  return SetLock(handle, F_UNLCK, offset, length);
}

bool OsLockRefused(int os_error) {
  // F_OFD_SETLK reports a conflicting lock as EAGAIN or EACCES.
  return os_error == EAGAIN || os_error == EACCES;
}

void OsSleep(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace strata
