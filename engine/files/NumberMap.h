// TNumberMap<T, Slots>: the cached entries of a file by their number
// (record, page or block numbers, 1-based), owning them.
//
// A table of chunks of kChunkSize slots, indexed directly by number: a lookup
// is two dependent loads, where a hash map chases a bucket, a node and the
// entry, which dominates a scan over a cache that holds a large table. A
// chunk exists while it holds an entry, so memory follows the numbers in use
// rather than the file's size.
//
// Slots says what a slot stores (TOwningSlots: a std::unique_ptr, 8 bytes; a
// cache whose entries live in an arena can store 4-byte ids instead). A slot
// is empty when value-initialised.
//
// Invariants: Size() is the number of entries; an entry is stored at its own
// number; numbers below 1 are never stored; every entry still stored when
// the map is cleared or destroyed is handed back through Slots::Release.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace strata {

// Slots holding owning pointers.
template <class T, class Deleter = std::default_delete<T>>
struct TOwningSlots {
  using TOwned = std::unique_ptr<T, Deleter>;
  using TSlot = TOwned;

  T* Get(const TSlot& slot) const { return slot.get(); }
  void Put(TSlot& slot, TOwned& entry) const { slot = std::move(entry); }
  TOwned Release(TSlot& slot) const { return std::move(slot); }
};

template <class T, class SlotsT = TOwningSlots<T>>
class TNumberMap {
 public:
  using TOwned = typename SlotsT::TOwned;
  using TSlot = typename SlotsT::TSlot;

  TNumberMap() = default;
  explicit TNumberMap(SlotsT slot_kind) : slots_(std::move(slot_kind)) {}
  TNumberMap(const TNumberMap&) = delete;
  TNumberMap& operator=(const TNumberMap&) = delete;
  // A moved-from map is empty.
  TNumberMap(TNumberMap&& other) noexcept
      : slots_(std::move(other.slots_)),
        chunks_(std::exchange(other.chunks_, {})),
        size_(std::exchange(other.size_, 0)) {}
  TNumberMap& operator=(TNumberMap&& other) noexcept {
    if (this != &other) {
      Clear();
      slots_ = std::move(other.slots_);
      chunks_ = std::exchange(other.chunks_, {});
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ~TNumberMap() { Clear(); }

  static constexpr int kChunkBits = 8;
  static constexpr size_t kChunkSize = size_t{1} << kChunkBits;

  T* Find(int32_t number) const {
    if (number < 1) return nullptr;
    const size_t chunk = static_cast<size_t>(number) >> kChunkBits;
    if (chunk >= chunks_.size() || !chunks_[chunk]) return nullptr;
    return slots_.Get(chunks_[chunk]->Entries[Offset(number)]);
  }

  // Stores entry at its number and takes it; false (entry left with the
  // caller) when the number is below 1 or already taken.
  bool Insert(int32_t number, TOwned& entry) {
    if (number < 1) return false;
    const size_t chunk = static_cast<size_t>(number) >> kChunkBits;
    if (chunk >= chunks_.size()) chunks_.resize(chunk + 1);
    if (!chunks_[chunk]) chunks_[chunk] = std::make_unique<TChunk>();
    TSlot& slot = chunks_[chunk]->Entries[Offset(number)];
    if (slots_.Get(slot) != nullptr) return false;
    slots_.Put(slot, entry);
    ++chunks_[chunk]->Count;
    ++size_;
    return true;
  }

  // Takes the entry stored at number (nullptr when there is none).
  TOwned Take(int32_t number) {
    if (Find(number) == nullptr) return nullptr;
    const size_t chunk = static_cast<size_t>(number) >> kChunkBits;
    TOwned taken = slots_.Release(chunks_[chunk]->Entries[Offset(number)]);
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
      for (TSlot& slot : chunk->Entries) {
        T* entry = slots_.Get(slot);
        if (entry == nullptr || keep(entry)) continue;
        drop(slots_.Release(slot));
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
      for (const TSlot& slot : chunk->Entries) {
        if (T* entry = slots_.Get(slot)) visit(entry);
      }
    }
  }

  void Clear() {
    RemoveUnless([](const T*) { return false; }, [](TOwned) {});
    chunks_.clear();
  }

  size_t Size() const { return size_; }

 private:
  struct TChunk {
    std::array<TSlot, kChunkSize> Entries{};
    uint32_t Count = 0;
  };

  static size_t Offset(int32_t number) { return static_cast<size_t>(number) & (kChunkSize - 1); }

  SlotsT slots_;
  std::vector<std::unique_ptr<TChunk>> chunks_;
  size_t size_ = 0;
};

}  // namespace strata
