// TAbstractFile: one shared file of the process-wide open-file list.
//
// Every handler of the same table file in the process holds a handle id on the
// one shared file object, so they share one critical section, one set of
// byte-range locks and (for disk files) one operating-system handle.
//
// The base class carries the in-memory semantics that TMemoryFile uses as they
// are: a handle table with one position per handle, a buffer that grows in
// 4096-byte steps, and an emulated byte-range lock list. TPhysicalFile keeps
// the handle table and the lock list (the lock list is how handlers of one
// process see each other's locks) and sends transfers to the operating system.
//
// Invariants: OpenCount == Handles.size(); handle ids are 1, 2, 3, ... per
// object and never reused while it lives; no two entries of Locks overlap;
// for the memory storage Size <= capacity and every byte in [Size, capacity)
// is zero.
//
// Operations that can fail return a negated engine error code (or -1 for
// transfers) and never raise; TFileHandler turns them into engine errors.
// Callers bracket seek-plus-transfer pairs with Enter/Leave.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace strata {

// One granted byte-range lock: [First, Last], Length = Last - First + 1.
struct TLockEntry {
  int64_t First = 0;
  int64_t Last = 0;
  int64_t Length = 0;
};

// One handle id and its own position (used by in-memory files).
struct THandleEntry {
  int32_t Id = 0;
  int64_t Position = 0;
};

class TAbstractFile {
 public:
  TAbstractFile(std::string file_name, bool exclusive, bool temporary);
  virtual ~TAbstractFile();
  TAbstractFile(const TAbstractFile&) = delete;
  TAbstractFile& operator=(const TAbstractFile&) = delete;

  // True for in-memory files; entries of the open-file list match only
  // entries of the same kind.
  virtual bool IsMemoryFile() const = 0;

  // Index of the id in the handle list, or -1 (always -1 while OpenCount is 0).
  virtual int FindHandle(int32_t id) const;
  virtual int64_t GetSize();
  // Empties (memory) or creates/truncates (disk) the file and adds a handle:
  // the new handle id, or a negated engine code.
  virtual int32_t CreateNew();
  // Adds a handle, opening the file when it has none: id or negated code.
  virtual int32_t OpenHandle();
  virtual void ReleaseHandle(int32_t id);
  // 0 or a negated engine code.
  virtual int32_t RenameTo(const std::string& new_name);
  virtual int32_t RemoveFile();
  // Bytes transferred at the handle's position; -1 on failure. A write of 0
  // bytes sets the end of the file at the position.
  virtual int64_t ReadBytes(int32_t id, void* buffer, int64_t count);
  virtual int64_t WriteBytes(int32_t id, const void* buffer, int64_t count);
  virtual bool Flush();
  // origin 0 = from start, 1 = from current, 2 = from end. The new position,
  // or -1 (position unchanged) when it would be negative or the id is unknown.
  virtual int64_t SeekTo(int32_t id, int origin, int64_t offset);
  // Non-blocking lock of [offset, offset + length - 1]: refused when it
  // overlaps any lock held on this file, also one taken by the caller.
  virtual bool LockBytes(int64_t length, int64_t offset);
  // Releases the lock with exactly this first byte and length.
  virtual bool UnlockBytes(int64_t length, int64_t offset);

  // The shared file's critical section (re-entrant).
  void Enter() { Section.lock(); }
  void Leave() { Section.unlock(); }

  std::recursive_mutex Section;
  bool Exclusive = false;
  bool ReadOnly = false;
  bool ReadOnlyByAttribute = false;
  bool Temporary = false;
  std::string FileName;
  int64_t Size = 0;                     // logical size of the in-memory storage
  std::map<int64_t, TLockEntry> Locks;  // by first byte
  // The operating-system error of the last LockBytes or UnlockBytes that
  // failed for another reason than a conflicting lock; 0 after a success or
  // a refusal.
  int LockFailure = 0;
  int16_t OpenCount = 0;
  std::vector<THandleEntry> Handles;
  int32_t NextHandleId = 0;

 protected:
  // Appends a handle entry at position 0 and returns its id (or a negated
  // code when the handle count would overflow).
  int32_t AddHandle();
  THandleEntry* Handle(int32_t id);
  // Lock-list bookkeeping shared by both kinds.
  bool LockListAllows(int64_t length, int64_t offset) const;
  bool HasLock(int64_t length, int64_t offset) const;
  void AddLock(int64_t length, int64_t offset);
  // Capacity management of the in-memory storage: below 1 releases the
  // buffer, otherwise rounds up to 4096 bytes and only ever grows (zero-filled).
  bool SetCapacity(int64_t capacity);
  int64_t Capacity() const { return static_cast<int64_t>(Buffer.size()); }

  std::vector<uint8_t> Buffer;  // in-memory storage; its size is the capacity
};

}  // namespace strata
