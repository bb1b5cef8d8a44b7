// The byte-range lock regions through which processes share a table, and the
// lock primitives the data, index and BLOB files take on them.
//
// All regions lie in [4094967293, 4294967295], above anything a table file
// holds (file contents stay below kMaxTableFileSize, 4,000,000,000 bytes):
//   data file   record-lock byte of record n (1 .. 200,000,001)  4294967294 - n, length 1
//               record-lock range (all record-lock bytes)        4094967293, length 200,000,001
//               write semaphore                                  4294967295, length 1
//   index/BLOB  write region                                     4294901759, length 65536
//               read slot r (1 .. 65535)                         4294967295 - r, length 1
// Every read slot lies inside the write region: a writer gets the region only
// while no reader holds a slot, and no reader gets a slot while a writer holds
// it. Locks are refused on any overlap, also through the same handle.
//
// An exclusive holder of a table file keeps the file's own region locked for
// as long as the file is open (ExclusiveRegionOf): the write semaphore of a
// data file, the write region of an index or BLOB file. A program following
// the protocol then cannot write, nor read through a read slot, while the
// holder needs no lock of its own; the same region guards deleting, moving
// and truncating a table file.
//
// The primitives only report success; none raises. Record-lock bytes are
// tried once (the caller has its own retry loop); the write semaphore, write
// regions and read slots follow the retry rule below, except that a lock the
// operating system fails to take for another reason than a conflicting lock
// (TFileHandler::LockFailure) is given up at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace strata {

class TFileHandler;

// The largest data, index or BLOB file: a file that would grow past it is
// full. Its contents thus never reach the lock regions.
inline constexpr int64_t kMaxTableFileSize = 4000000000LL;

inline constexpr int64_t kRecordLockBase = 4294967294;  // record n locks kRecordLockBase - n
inline constexpr int32_t kMaxLockableRecord = 200000001;
inline constexpr int64_t kRecordLockRangeOffset = 4094967293;
inline constexpr int64_t kRecordLockRangeLength = 200000001;
inline constexpr int64_t kWriteSemaphoreOffset = 4294967295;
inline constexpr int64_t kWriteSemaphoreLength = 1;
inline constexpr int64_t kWriteRegionOffset = 4294901759;
inline constexpr int64_t kWriteRegionLength = 65536;
inline constexpr int64_t kReadSlotBase = 4294967295;  // slot r locks kReadSlotBase - r
inline constexpr int32_t kFirstReadSlot = 1;
inline constexpr int32_t kLastReadSlot = 65535;

// How often and how far apart a refused lock is tried again. The defaults are
// the engine's; tests pass smaller ones.
struct TLockRetryRule {
  int Attempts = 32767;
  int PauseMilliseconds = 3;
};

// A lock region: [Offset, Offset + Length - 1].
struct TLockSpan {
  int64_t Offset = 0;
  int64_t Length = 0;
};

// The region an exclusive holder of the table file keeps, by the file name's
// extension (".DAT", ".IDX", ".BLB", in any letter case); none for any other
// file.
std::optional<TLockSpan> ExclusiveRegionOf(std::string_view file_name);

// Offsets of single lock bytes; -1 for a record or slot number out of range.
int64_t RecordLockOffset(int32_t record_number);
int64_t ReadSlotOffset(int32_t slot);

// Data file.
bool LockRecordByte(TFileHandler& file, int32_t record_number);
bool UnlockRecordByte(TFileHandler& file, int32_t record_number);
bool UnlockRecordRange(TFileHandler& file);
bool LockWriteSemaphore(TFileHandler& file, const TLockRetryRule& rule = {});
bool UnlockWriteSemaphore(TFileHandler& file);

// Index and BLOB files.
bool LockWriteRegion(TFileHandler& file, const TLockRetryRule& rule = {});
bool UnlockWriteRegion(TFileHandler& file);
// Takes a randomly drawn read slot (a new draw after each refusal) and
// returns it in slot for the unlock; slot is 0 on failure.
bool LockReadSlot(TFileHandler& file, int32_t& slot, const TLockRetryRule& rule = {});
bool UnlockReadSlot(TFileHandler& file, int32_t slot);

}  // namespace strata
