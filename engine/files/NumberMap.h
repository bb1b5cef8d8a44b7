// TNumberMap<T, Deleter>: the cached entries of a file by their number
// (record, page or block numbers, 1-based), owning them through
// std::unique_ptr<T, Deleter> (a stateless deleter keeps a slot one pointer).
//
// A table of chunks of kChunkSize slots, indexed directly by number: a lookup
// is two dependent loads, where a hash map chases a bucket, a node and the
// entry, which dominates a scan over a cache that holds a large table. A
// chunk exists while it holds an entry, so memory follows the numbers in use
// (2 KB per chunk of 256 numbers in use) rather than the file's size.
//
// Invariants: Size() is the number of entries; an entry is stored at its own
// number; numbers below 1 are never stored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace strata {

template <class T, class Deleter = std::default_delete<T>>
class TNumberMap {
 public:
  using TOwned = std::unique_ptr<T, Deleter>;

  static constexpr int kChunkBits = 8;
  static constexpr size_t kChunkSize = size_t{1} << kChunkBits;

  T* Find(int32_t number) const {
    if (number < 1) return nullptr;
    const size_t chunk = static_cast<size_t>(number) >> kChunkBits;
    if (chunk >= chunks_.size() || !chunks_[chunk]) return nullptr;
    return chunks_[chunk]->Slots[Offset(number)].get();
  }

  // Stores entry at its number and takes it; false (entry left with the
  // caller) when the number is below 1 or already taken.
  bool Insert(int32_t number, TOwned& entry) {
    if (number < 1) return false;
    const size_t chunk = static_cast<size_t>(number) >> kChunkBits;
    if (chunk >= chunks_.size()) chunks_.resize(chunk + 1);
    if (!chunks_[chunk]) chunks_[chunk] = std::make_unique<TChunk>();
    TOwned& slot = chunks_[chunk]->Slots[Offset(number)];
    if (slot) return false;
    slot = std::move(entry);
    ++chunks_[chunk]->Count;
    ++size_;
    return true;
  }

  // Takes the entry stored at number (nullptr when there is none).
  TOwned Take(int32_t number) {
    if (Find(number) == nullptr) return nullptr;
    const size_t chunk = static_cast<size_t>(number) >> kChunkBits;
    TOwned taken = std::move(chunks_[chunk]->Slots[Offset(number)]);
    --size_;
    if (--chunks_[chunk]->Count == 0) chunks_[chunk].reset();
    return taken;
  }

  // Takes every entry for which keep(entry) is false, in number order, and
  // hands each to drop(TOwned).
  template <class Keep, class Drop>
  void RemoveUnless(Keep keep, Drop drop) {
    for (std::unique_ptr<TChunk>& chunk : chunks_) {
      if (!chunk) continue;
      for (TOwned& slot : chunk->Slots) {
        if (!slot || keep(slot.get())) continue;
        drop(std::move(slot));
        --chunk->Count;
        --size_;
      }
      if (chunk->Count == 0) chunk.reset();
    }
  }

  // Calls visit(T*) for every entry, in number order.
  template <class Visit>
  void ForEach(Visit visit) const {
    for (const std::unique_ptr<TChunk>& chunk : chunks_) {
      if (!chunk) continue;
      for (const TOwned& slot : chunk->Slots) {
        if (slot) visit(slot.get());
      }
    }
  }

  void Clear() {
    chunks_.clear();
    size_ = 0;
  }

  size_t Size() const { return size_; }

 private:
  struct TChunk {
    std::array<TOwned, kChunkSize> Slots;
    size_t Count = 0;
  };

  static size_t Offset(int32_t number) { return static_cast<size_t>(number) & (kChunkSize - 1); }

  std::vector<std::unique_ptr<TChunk>> chunks_;
  size_t size_ = 0;
};

}  // namespace strata
