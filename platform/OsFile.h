// Host file services for the table engine: the only place where the engine's
// files meet the operating system.
//
// Table file names resolve case-insensitively inside their folder (projects
// copied from other systems carry any letter case): when the exact name does
// not exist, a file of the same folder whose name differs only in ASCII letter
// case is used instead. A new file is created with the name asked for, unless
// such a case variant already exists, which is then used (never two files
// whose names differ only in case).
//
// Sharing between processes: an open is either shared or exclusive, and an
// exclusive open fails with EACCES while any other open file
// description (of this or another process) has the file open through these
// functions, as does a shared open while an exclusive one holds it. See
// OsFile.cpp for how this is built on open-file-description locks.
//
// Functions that can fail return the negated operating-system error number
// (errno), or -1 for transfers, with the reason in LastOSError(). The file
// layer above turns these into engine codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace strata {

using TOsHandle = int;
inline constexpr TOsHandle kNoOsHandle = -1;

// A byte range [Offset, Offset + Length - 1] of a file.
struct TOsByteRange {
  int64_t Offset = 0;
  int64_t Length = 0;
};

// A file's identity on disk, the same for every name that leads to it.
struct TFileIdentity {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  bool operator==(const TFileIdentity&) const = default;
};

// The calling thread's last operating-system error number.
int LastOSError();

// The existing name for path (exact, else the first case variant in its
// folder by byte order), or path itself when neither exists.
std::string OsResolveFileName(const std::string& path);

// Opens an existing regular file for reading, or for reading and writing.
// Returns the handle or a negated errno.
int32_t OsOpenFile(const std::string& path, bool read_write, bool exclusive);
// Creates the file, or truncates an existing one (or its case variant), for
// reading and writing, held exclusively. A file another open holds is neither
// truncated nor taken. With a guard range, the range is locked through the
// new handle before the file is truncated and stays locked while the handle
// is open; a lock held there by another open refuses the create. Returns the
// handle or a negated errno.
int32_t OsCreateFile(const std::string& path, const std::optional<TOsByteRange>& guard = {});
void OsCloseFile(TOsHandle handle);

// Transfers at the handle's current position; the number transferred (short
// only at end of file for reads), or -1.
int64_t OsReadFile(TOsHandle handle, void* buffer, int64_t count);
int64_t OsWriteFile(TOsHandle handle, const void* buffer, int64_t count);
// The same at an absolute offset, leaving the handle's position alone: one
// system call instead of a seek and a transfer.
int64_t OsReadFileAt(TOsHandle handle, void* buffer, int64_t count, int64_t offset);
int64_t OsWriteFileAt(TOsHandle handle, const void* buffer, int64_t count, int64_t offset);
// origin 0 = from start, 1 = from current, 2 = from end; the new position or -1.
int64_t OsSeekFile(TOsHandle handle, int origin, int64_t offset);
// Sets the end of the file at the current position.
bool OsSetEndOfFile(TOsHandle handle);
// Sets the end of the file at size.
bool OsSetFileSize(TOsHandle handle, int64_t size);
bool OsFlushFile(TOsHandle handle);
std::optional<TFileIdentity> OsHandleIdentity(TOsHandle handle);
std::optional<TFileIdentity> OsFileIdentity(const std::string& path);
// The size of the open file, or -1.
int64_t OsHandleSize(TOsHandle handle);
// True when the handle was opened for writing.
bool OsHandleWritable(TOsHandle handle);

// 0 or a negated errno. Moving never replaces another existing file.
// With a guard range, the range is locked through a handle of its own for the
// duration of the delete or move; a lock held there by another open refuses
// it with EACCES.
int32_t OsDeleteFile(const std::string& path, const std::optional<TOsByteRange>& guard = {});
int32_t OsMoveFile(const std::string& from, const std::string& to,
                   const std::optional<TOsByteRange>& guard = {});
// True when a regular file (not a folder) of that name exists.
bool OsFileExists(const std::string& path);
// The size of the named file, or -1 when it cannot be found.
int64_t OsFileSize(const std::string& path);
// The read-only attribute: the file's owner has no write permission.
int32_t OsGetReadOnlyAttribute(const std::string& path, bool& read_only);
int32_t OsSetReadOnlyAttribute(const std::string& path, bool read_only);

// Non-blocking byte-range lock of [offset, offset + length - 1] between
// processes: refused when another open file description holds an overlapping
// lock. Exclusive through a handle opened for writing; shared through a
// read-only handle (which cannot write, so it only needs to keep writers out).
// Locks of one description never refuse each other: the caller keeps its own
// lock list for that. Ranges that reach the two bytes the sharing rules use
// (2^33 and 2^33 + 1, far above every table format's lock regions) are refused.
// On false, LastOSError() tells a lock held by another open (OsLockRefused)
// from a failure of the call itself (ENOLCK, EINVAL for such a range, ...).
bool OsLockRange(TOsHandle handle, int64_t offset, int64_t length);
bool OsUnlockRange(TOsHandle handle, int64_t offset, int64_t length);
// True when the error of a failed OsLockRange means a conflicting lock.
bool OsLockRefused(int os_error);

void OsSleep(int milliseconds);

}  // namespace strata
