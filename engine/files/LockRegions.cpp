/*
 * Maps the table files' lock protocol onto byte ranges of a TFileHandler. The offset helpers turn
 * record and read-slot numbers into single lock bytes. The lock and unlock functions pass those
 * ranges to LockRange, with true to lock and false to unlock. Write semaphore, write region and
 * read-slot locks go through WithRetries, which reads the handler's LockFailure after each refusal
 * to tell a conflict from an error. Record bytes and every unlock are tried once.
 */
#include "engine/files/LockRegions.h"

#include <random>

#include "engine/base/PathText.h"
#include "engine/files/FileHandler.h"
#include "engine/files/TableCreator.h"
#include "platform/OsFile.h"

namespace strata {

namespace {

constexpr int64_t kSingleByte = 1;

// Tries lock_once until it succeeds or the rule's attempts are spent, pausing
// after each refusal except the last. A lock that failed rather than being
// refused is not tried again: waiting cannot mend it.
template <typename F>
bool WithRetries(const TFileHandler& file, const TLockRetryRule& rule, F lock_once) {
  // An Attempts of 0 or below still makes one try.
  const int attempts = rule.Attempts < 1 ? 1 : rule.Attempts;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    if (lock_once()) return true;
    // LockFailure is read right after the refused call, so it describes that call; a nonzero value
    // ends the loop at once, without a pause.
    if (file.LockFailure() != 0) return false;
    // With the default rule this means 32767 tries and 32766 pauses of 3 ms, so a waiter gives up
    // after about 98 seconds of sleeping.
    if (attempt < attempts) OsSleep(rule.PauseMilliseconds);
  }
  return false;
}

int32_t DrawReadSlot() {
  // Each thread has its own generator, seeded once, so concurrent draws share no state.
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int32_t>(kFirstReadSlot, kLastReadSlot)(generator);
}

}  // namespace

std::optional<TLockSpan> ExclusiveRegionOf(std::string_view file_name) {
  const std::string name = TrimBlanks(file_name);
  if (EndsWithIgnoringCase(name, kDataFileExtension)) {
    return TLockSpan{kWriteSemaphoreOffset, kWriteSemaphoreLength};
  }
  if (EndsWithIgnoringCase(name, kIndexFileExtension) ||
      EndsWithIgnoringCase(name, kBlobFileExtension)) {
    return TLockSpan{kWriteRegionOffset, kWriteRegionLength};
  }
  return std::nullopt;
}

int64_t RecordLockOffset(int32_t record_number) {
  if (record_number < 1 || record_number > kMaxLockableRecord) return -1;
  // Record 1 locks 4294967293 and record 200,000,001 locks 4094967293, the start of the
  // record-lock range, so every record byte lies inside that range.
  return kRecordLockBase - record_number;
}

int64_t ReadSlotOffset(int32_t slot) {
  if (slot < kFirstReadSlot || slot > kLastReadSlot) return -1;
  // Slot 1 locks 4294967294 and slot 65535 locks 4294901760; both lie inside the write region
  // [4294901759, 4294967294] and below the write semaphore at 4294967295.
  return kReadSlotBase - slot;
}

bool LockRecordByte(TFileHandler& file, int32_t record_number) {
  const int64_t offset = RecordLockOffset(record_number);
  // For an out-of-range record the && skips the call to the file, and the result is false, as for
  // a refusal.
  return offset >= 0 && file.LockRange(true, kSingleByte, offset);
}

bool UnlockRecordByte(TFileHandler& file, int32_t record_number) {
  const int64_t offset = RecordLockOffset(record_number);
  return offset >= 0 && file.LockRange(false, kSingleByte, offset);
}

bool UnlockRecordRange(TFileHandler& file) {
  // Releases the whole record-lock range in a single unlock call.
  return file.LockRange(false, kRecordLockRangeLength, kRecordLockRangeOffset);
}

bool LockWriteSemaphore(TFileHandler& file, const TLockRetryRule& rule) {
  return WithRetries(file, rule, [&] {
    return file.LockRange(true, kWriteSemaphoreLength, kWriteSemaphoreOffset);
  });
}

bool UnlockWriteSemaphore(TFileHandler& file) {
  return file.LockRange(false, kWriteSemaphoreLength, kWriteSemaphoreOffset);
}

bool LockWriteRegion(TFileHandler& file, const TLockRetryRule& rule) {
  return WithRetries(file, rule,
                     [&] { return file.LockRange(true, kWriteRegionLength, kWriteRegionOffset); });
}

bool UnlockWriteRegion(TFileHandler& file) {
  return file.LockRange(false, kWriteRegionLength, kWriteRegionOffset);
}

bool LockReadSlot(TFileHandler& file, int32_t& slot, const TLockRetryRule& rule) {
  slot = 0;
  int32_t drawn = 0;
  const bool locked = WithRetries(file, rule, [&] {
    // A fresh slot is drawn on every attempt, so a refusal on a slot another reader holds is not
    // simply repeated; drawn keeps the last draw, which is the locked slot when the loop succeeds.
    drawn = DrawReadSlot();
    return file.LockRange(true, kSingleByte, ReadSlotOffset(drawn));
  });
  // On failure slot stays 0. ReadSlotOffset rejects 0, so UnlockReadSlot with that value returns
  // false without touching the file.
  if (locked) slot = drawn;
  return locked;
}

bool UnlockReadSlot(TFileHandler& file, int32_t slot) {
  const int64_t offset = ReadSlotOffset(slot);
  return offset >= 0 && file.LockRange(false, kSingleByte, offset);
}

}  // namespace strata
