/*
 * Implements the record bitmap as a vector of 32-bit words plus a size, and the pooled reuse of
 * bitmaps. Readers go through CoveredWord, which masks bits beyond the size, so SetAll and Not may
 * write whole words, and SetSize clears words only when the size grows. FindNext and FindPrevious
 * skip zero words and pass whole words with popcount before locating the final bit. Bitmaps move
 * through the process-wide pool under two locks: one for the pool pointer and one inside the pool
 * for its list.
 */
#include "engine/RecordsBitmap.h"

#include <algorithm>
#include <bit>

namespace strata {

namespace {

constexpr int32_t kBitsPerWord = 32;
constexpr int32_t kWordsPerStep =
    TRecordsBitmap::kBufferStep / static_cast<int32_t>(sizeof(uint32_t));

// The bit of a 1-based record number inside its word.
constexpr uint32_t BitOf(int32_t record) {
  // Example: record 33 is bit 0 of word 1, and record 32 is bit 31 of word 0.
  return uint32_t{1} << ((record - 1) % kBitsPerWord);
}
constexpr int32_t WordOf(int32_t record) {
  return (record - 1) / kBitsPerWord;
}

// Mask of the lowest `bits` bits of a word (bits 0..32).
constexpr uint32_t LowMask(int32_t bits) {
  // 32 is handled apart because shifting a 32-bit value by 32 is undefined.
  return bits >= kBitsPerWord ? ~uint32_t{0} : (uint32_t{1} << bits) - 1;
}

// Bit index (0..31) of the k-th set bit (k >= 1) of word, counting from the lowest.
int32_t NthLowestSetBit(uint32_t word, int32_t k) {
  // Each pass clears the lowest set bit, so the word must hold at least k set bits, as the callers
  // ensure. Example: 0b10110 with k=2 becomes 0b10100, giving bit 2.
  for (int32_t i = 1; i < k; ++i) word &= word - 1;
  return std::countr_zero(word);
}

// Bit index of the k-th set bit of word, counting from the highest.
int32_t NthHighestSetBit(uint32_t word, int32_t k) {
  for (int32_t i = 1; i < k; ++i) word &= ~(uint32_t{1} << (31 - std::countl_zero(word)));
  return 31 - std::countl_zero(word);
}

}  // namespace

void TRecordsBitmap::EnsureWords(int32_t words) {
  if (static_cast<int64_t>(words_.size()) >= words) return;
  // Rounds up to whole 64-word steps, so 65 words become 128; the arithmetic is 64-bit so a large
  // count cannot overflow.
  const int64_t steps = (static_cast<int64_t>(words) + kWordsPerStep - 1) / kWordsPerStep;
  words_.resize(static_cast<size_t>(steps * kWordsPerStep), 0);
}

void TRecordsBitmap::SetSize(int32_t size) {
  size = std::max(size, 0);
  if (size == size_) return;
  const int32_t old_size = size_;
  size_ = size;
  EnsureWords(WordCount());
  if (size <= old_size) return;
  // Records old_size+1..size may still carry bits from an earlier, larger size
  // or from SetAll/Not; a newly covered record starts cleared.
  const int32_t first_word = old_size / kBitsPerWord;
  // Example: growing from 40 to 100 keeps the low 8 bits of word 1 (records 33..40) and zeroes
  // words 2 and 3. When old_size is a multiple of 32, LowMask(0) clears word first_word whole.
  const int32_t last_word = WordOf(size);
  const int32_t keep_bits = old_size % kBitsPerWord;
  words_[first_word] &= LowMask(keep_bits);
  std::fill(words_.begin() + first_word + 1, words_.begin() + last_word + 1, 0u);
}

bool TRecordsBitmap::Test(int32_t record) const {
  if (record < 1 || record > size_) return false;
  return (words_[WordOf(record)] & BitOf(record)) != 0;
}

void TRecordsBitmap::Set(int32_t record) {
  if (record < 1 || record > size_) return;
  words_[WordOf(record)] |= BitOf(record);
}

void TRecordsBitmap::Clear(int32_t record) {
  if (record < 1 || record > size_) return;
  words_[WordOf(record)] &= ~BitOf(record);
}

void TRecordsBitmap::ClearAll() {
  std::fill(words_.begin(), words_.end(), 0u);
}

void TRecordsBitmap::SetAll() {
  std::fill(words_.begin(), words_.end(), ~uint32_t{0});
}

uint32_t TRecordsBitmap::CoveredWord(int32_t index) const {
  const int32_t words = WordCount();
  if (index < 0 || index >= words) return 0;
  uint32_t word = words_[index];
  // For size 40, word 1 keeps its low 8 bits. An index past the words gives 0, so And and Or read
  // records the other bitmap does not cover as clear.
  if (index == words - 1) word &= LowMask(size_ - index * kBitsPerWord);
  return word;
}

void TRecordsBitmap::Assign(const TRecordsBitmap& other) {
  if (&other == this) return;
  size_ = other.size_;
  const int32_t words = WordCount();
  EnsureWords(words);
  // Copies only the words the new size needs; older words above them stay but lie beyond the size.
  std::copy(other.words_.begin(), other.words_.begin() + words, words_.begin());
}

void TRecordsBitmap::And(const TRecordsBitmap& other) {
  const int32_t words = WordCount();
  for (int32_t i = 0; i < words; ++i) words_[i] &= other.CoveredWord(i);
}

void TRecordsBitmap::Or(const TRecordsBitmap& other) {
  const int32_t words = WordCount();
  for (int32_t i = 0; i < words; ++i) words_[i] |= other.CoveredWord(i);
}

void TRecordsBitmap::Not() {
  const int32_t words = WordCount();
  for (int32_t i = 0; i < words; ++i) words_[i] = ~words_[i];
}

int32_t TRecordsBitmap::Count() const {
  int32_t total = 0;
  const int32_t words = WordCount();
  for (int32_t i = 0; i < words; ++i) total += std::popcount(CoveredWord(i));
  return total;
}

int32_t TRecordsBitmap::CountBefore(int32_t record) const {
  if (record < 2) return 0;
  // Example: record 40 with size 100 counts records 1..39, which is all of word 0 plus the low 7
  // bits of word 1.
  const int32_t last = std::min(record - 1, size_);  // last record counted
  if (last < 1) return 0;
  int32_t total = 0;
  const int32_t full_words = last / kBitsPerWord;
  for (int32_t i = 0; i < full_words; ++i) total += std::popcount(CoveredWord(i));
  const int32_t rest = last % kBitsPerWord;
  if (rest > 0) total += std::popcount(CoveredWord(full_words) & LowMask(rest));
  return total;
}

bool TRecordsBitmap::FindNext(int32_t& position, int32_t count) const {
  if (count < 1) return true;
  if (position >= size_) return false;
  const int32_t start = std::max(position, 0) + 1;  // first record looked at
  int32_t remaining = count;
  for (int32_t i = WordOf(start); i < WordCount(); ++i) {
    uint32_t word = CoveredWord(i);
    if (i == WordOf(start)) word &= ~LowMask((start - 1) % kBitsPerWord);
    if (word == 0) continue;  // zero words are skipped whole
    const int32_t ones = std::popcount(word);
    if (ones < remaining) {
      // Passes every set bit of this word, full words 32 at a time.
      remaining -= ones;
      // When this word holds fewer set bits than are still needed, position moves to its highest
      // set bit. With only record 3 set, position 0 and count 2, the walk ends false with position
      // 3.
      position = i * kBitsPerWord + (31 - std::countl_zero(word)) + 1;
      continue;
    }
    // Example: with records 3 and 5 set, position 0 and count 2, the word has two ones and the
    // second lowest is bit 4, so position becomes 5.
    position = i * kBitsPerWord + NthLowestSetBit(word, remaining) + 1;
    return true;
  }
  return false;
}

bool TRecordsBitmap::FindPrevious(int32_t& position, int32_t count) const {
  if (count < 1) return true;
  if (position <= 1 || size_ == 0) return false;
  // A position beyond the size starts at the last record; the first word keeps only records up to
  // start, so start 40 keeps the low 8 bits of word 1.
  const int32_t start = std::min(position - 1, size_);  // first record looked at
  int32_t remaining = count;
  for (int32_t i = WordOf(start); i >= 0; --i) {
    uint32_t word = CoveredWord(i);
    if (i == WordOf(start)) word &= LowMask((start - 1) % kBitsPerWord + 1);
    if (word == 0) continue;
    const int32_t ones = std::popcount(word);
    if (ones < remaining) {
      remaining -= ones;
      position = i * kBitsPerWord + std::countr_zero(word) + 1;
      continue;
    }
    position = i * kBitsPerWord + NthHighestSetBit(word, remaining) + 1;
    return true;
  }
  return false;
}

// --- pool ------------------------------------------------------------------

std::unique_ptr<TRecordsBitmap> TRecordsBitmapStack::Take() {
  std::unique_ptr<TRecordsBitmap> bitmap;
  {
    std::lock_guard guard(lock_);
    if (!idle_.empty()) {
      bitmap = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  // A pooled bitmap is cleared outside the lock and keeps its buffer for reuse.
  if (!bitmap) return std::make_unique<TRecordsBitmap>();
  bitmap->ClearAll();
  bitmap->SetSize(0);
  return bitmap;
}

void TRecordsBitmapStack::Return(std::unique_ptr<TRecordsBitmap> bitmap) {
  if (!bitmap) return;
  std::lock_guard guard(lock_);
  if (idle_.size() < kMaxPooled) idle_.push_back(std::move(bitmap));
  // otherwise the bitmap is destroyed on leaving
}

size_t TRecordsBitmapStack::PooledCount() const {
  std::lock_guard guard(lock_);
  return idle_.size();
}

namespace {

// Guards the pool pointer itself; the pool has its own lock for its contents.
std::mutex& PoolPointerLock() {
  // Function-local statics are initialised on first use, whatever the order of static construction
  // across files.
  static std::mutex lock;
  return lock;
}
std::unique_ptr<TRecordsBitmapStack>& PoolPointer() {
  static std::unique_ptr<TRecordsBitmapStack> pool;
  return pool;
}

}  // namespace

void CreateRecordsBitmapPool() {
  std::lock_guard guard(PoolPointerLock());
  if (!PoolPointer()) PoolPointer() = std::make_unique<TRecordsBitmapStack>();
}

void FreeRecordsBitmapPool() {
  std::unique_ptr<TRecordsBitmapStack> pool;
  {
    std::lock_guard guard(PoolPointerLock());
    // The pool is moved out under the lock and destroyed, with its idle bitmaps, after the lock is
    // released.
    pool = std::move(PoolPointer());
  }
}

TRecordsBitmapStack* RecordsBitmapPool() {
  std::lock_guard guard(PoolPointerLock());
  return PoolPointer().get();
}

std::unique_ptr<TRecordsBitmap> TakeRecordsBitmap() {
  std::lock_guard guard(PoolPointerLock());
  // The pointer lock stays held during Take, so FreeRecordsBitmapPool cannot destroy the pool in
  // the middle of it.
  if (PoolPointer()) return PoolPointer()->Take();
  return std::make_unique<TRecordsBitmap>();
}

void ReturnRecordsBitmap(std::unique_ptr<TRecordsBitmap> bitmap) {
  std::lock_guard guard(PoolPointerLock());
  if (PoolPointer()) PoolPointer()->Return(std::move(bitmap));
}

}  // namespace strata
