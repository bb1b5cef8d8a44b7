// TDirtyList<T>: the cached entries of a file whose image differs from the
// file, kept apart from the cache so that a write-back visits only them.
//
// Intrusive: T carries a TDirtyLink<T> named DirtyLink. The cache attaches an
// entry when it enters the cache and detaches it when it leaves; an attached
// entry follows its own dirty flag through Follow, so it is on the list
// exactly while it is cached and dirty. Adding and removing are O(1).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace strata {

template <class T>
class TDirtyList;

template <class T>
struct TDirtyLink {
  TDirtyList<T>* List = nullptr;  // the list of the cache holding the entry
  T* Prev = nullptr;
  T* Next = nullptr;
  bool Listed = false;

  // Puts the entry on its cache's list or takes it off, as its flag says.
  void Follow(T* self, bool dirty) {
    if (List == nullptr) return;
    if (dirty) {
      List->Add(self);
    } else {
      List->Remove(self);
    }
  }
};

template <class T>
class TDirtyList {
 public:
  TDirtyList() = default;
  TDirtyList(const TDirtyList&) = delete;
  TDirtyList& operator=(const TDirtyList&) = delete;

  void Add(T* entry) {
    TDirtyLink<T>& link = entry->DirtyLink;
    if (link.Listed) return;
    link.Listed = true;
    link.Prev = nullptr;
    link.Next = head_;
    if (head_ != nullptr) head_->DirtyLink.Prev = entry;
    head_ = entry;
    ++count_;
  }

  void Remove(T* entry) {
    TDirtyLink<T>& link = entry->DirtyLink;
    if (!link.Listed) return;
    if (link.Prev != nullptr) {
      link.Prev->DirtyLink.Next = link.Next;
    } else {
      head_ = link.Next;
    }
    if (link.Next != nullptr) link.Next->DirtyLink.Prev = link.Prev;
    link.Prev = link.Next = nullptr;
    link.Listed = false;
    --count_;
  }

  // Makes the entry follow this list (it enters the cache).
  void Attach(T* entry) {
    entry->DirtyLink = TDirtyLink<T>{};
    entry->DirtyLink.List = this;
  }

  // Takes the entry off the list and out of the list's reach (it leaves the cache).
  void Detach(T* entry) {
    Remove(entry);
    entry->DirtyLink.List = nullptr;
  }

  // The listed entries for which pick holds, ordered by number(entry).
  template <class Pick, class Number>
  std::vector<T*> Collect(Pick pick, Number number) const {
    std::vector<T*> picked;
    picked.reserve(count_);
    for (T* entry = head_; entry != nullptr; entry = entry->DirtyLink.Next) {
      if (pick(entry)) picked.push_back(entry);
    }
    std::sort(picked.begin(), picked.end(),
              [&number](const T* a, const T* b) { return number(a) < number(b); });
    return picked;
  }

  size_t Count() const { return count_; }

 private:
  T* head_ = nullptr;
  size_t count_ = 0;
};

// Bytes of one write-back transfer at most: a longer run of consecutive
// entries goes out in several transfers, so writing back a cache that holds a
// whole table never needs a buffer of the table's size.
inline constexpr size_t kMaxWriteRunBytes = size_t{1} << 20;

// Entries of entry_bytes each that one transfer takes at most (at least 1).
inline size_t WriteRunLimit(size_t entry_bytes) {
  return std::max<size_t>(1, kMaxWriteRunBytes / std::max<size_t>(1, entry_bytes));
}

// Calls write(first, count) for each run of consecutive numbers in entries
// (sorted by number), in order, cutting runs after max_count entries; a write
// that throws ends the walk.
template <class T, class Number, class Write>
void ForEachRun(const std::vector<T*>& entries, Number number, Write write,
                size_t max_count = SIZE_MAX) {
  size_t start = 0;
  while (start < entries.size()) {
    size_t end = start + 1;
    while (end < entries.size() && end - start < max_count &&
           number(entries[end]) == number(entries[end - 1]) + 1) {
      ++end;
    }
    write(entries.data() + start, end - start);
    start = end;
  }
}

}  // namespace strata
