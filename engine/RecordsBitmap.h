// TRecordsBitmap: one bit per record number of a table, and the process-wide
// pool of idle bitmaps.
//
// Invariants:
// - record number n (1-based) is bit (n - 1) mod 32 of word (n - 1) div 32,
//   least significant bit first;
// - the buffer holds at least WordCount() words, grows in steps of 256 bytes
//   (new bytes zero) and never shrinks while the bitmap lives;
// - bits above the size may hold anything (SetAll and Not touch them), so
//   every operation that reads bits looks at records 1..size only, and
//   records that a growing SetSize newly covers always start cleared;
// - operations given a record number outside 1..size read it as clear and
//   ignore writes to it: a bad record number never touches memory outside
//   the buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace strata {

class TRecordsBitmap {
 public:
  // The buffer grows in steps of this many bytes.
  static constexpr int32_t kBufferStep = 256;

  TRecordsBitmap() = default;

  // The number of records covered: the highest record number.
  int32_t GetSize() const { return size_; }
  // Size rounded up to a multiple of 32, and that in 32-bit words.
  int32_t GetBitCapacity() const { return WordCount() * 32; }
  int32_t GetWordCount() const { return WordCount(); }
  // Bytes allocated.
  int32_t GetBufferSize() const { return static_cast<int32_t>(words_.size() * sizeof(uint32_t)); }

  // Changes the number of records covered (a negative size counts as 0).
  // Bits of records that stay covered are kept; records newly covered start
  // cleared.
  void SetSize(int32_t size);

  bool Test(int32_t record) const;
  void Set(int32_t record);
  void Clear(int32_t record);

  // Every byte of the buffer to 0 / to 0xFF.
  void ClearAll();
  void SetAll();

  // Copies size and bits of other.
  void Assign(const TRecordsBitmap& other);
  // Word by word over this bitmap's words. Records that other does not cover
  // count as clear in other.
  void And(const TRecordsBitmap& other);
  void Or(const TRecordsBitmap& other);
  // Flips every bit of every word, bits above the size in the last word included.
  void Not();

  // Set bits among records 1..size.
  int32_t Count() const;
  // Set bits among records 1..record-1: the position of record among the set
  // records, less one. 0 when record is below 2.
  int32_t CountBefore(int32_t record) const;

  // Walks forward from the record after position over set bits; each set bit
  // moves position to its record. True once count set bits were passed; false
  // at the end of the bitmap, with position on the last set bit passed (or
  // unchanged when there was none). A count below 1 succeeds without moving.
  bool FindNext(int32_t& position, int32_t count) const;
  // The same walking backward from the record before position.
  bool FindPrevious(int32_t& position, int32_t count) const;

 private:
  int32_t WordCount() const {
    return static_cast<int32_t>((static_cast<int64_t>(size_) + 31) / 32);
  }
  // Word i with the bits of records above the size cleared.
  uint32_t CoveredWord(int32_t index) const;
  void EnsureWords(int32_t words);

  std::vector<uint32_t> words_;
  int32_t size_ = 0;
};

// TRecordsBitmapStack: a pool of idle bitmaps under its own lock. Taking one
// returns the most recently returned bitmap, cleared and with size 0, or a new
// one; returning one keeps it while fewer than kMaxPooled are pooled and
// destroys it otherwise.
class TRecordsBitmapStack {
 public:
  static constexpr size_t kMaxPooled = 64;

  TRecordsBitmapStack() = default;
  TRecordsBitmapStack(const TRecordsBitmapStack&) = delete;
  TRecordsBitmapStack& operator=(const TRecordsBitmapStack&) = delete;

  std::unique_ptr<TRecordsBitmap> Take();
  void Return(std::unique_ptr<TRecordsBitmap> bitmap);
  size_t PooledCount() const;

 private:
  mutable std::mutex lock_;
  std::vector<std::unique_ptr<TRecordsBitmap>> idle_;
};

// The process-wide pool, created and freed with the engine (engine/Engine.h).
void CreateRecordsBitmapPool();
void FreeRecordsBitmapPool();
// The pool, or nullptr while the engine is not initialised.
TRecordsBitmapStack* RecordsBitmapPool();

// Take a bitmap from the process-wide pool and give it back. Without a pool
// (engine not initialised) they simply create and destroy bitmaps.
std::unique_ptr<TRecordsBitmap> TakeRecordsBitmap();
void ReturnRecordsBitmap(std::unique_ptr<TRecordsBitmap> bitmap);

}  // namespace strata
