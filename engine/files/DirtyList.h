// TDirtyList<T, Links>: the cached entries of a file whose image differs from
// the file, kept apart from the cache so that a write-back visits only them.
//
// Intrusive: Links reads and writes an entry's neighbours on the list and its
// listed flag, and attaches and detaches it (TMemberDirtyLinks: T carries a
// TDirtyLink<T> named DirtyLink). The cache attaches an entry when it enters
// the cache and detaches it when it leaves; an attached entry follows its own
// dirty flag, so it is on the list exactly while it is cached and dirty.
// Adding and removing are O(1).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace strata {

template <class T>
struct TMemberDirtyLinks;

template <class T, class Links = TMemberDirtyLinks<T>>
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

// Links of entries that carry a TDirtyLink<T> named DirtyLink.
template <class T>
struct TMemberDirtyLinks {
  T* Prev(const T* entry) const { return entry->DirtyLink.Prev; }
  T* Next(const T* entry) const { return entry->DirtyLink.Next; }
  void SetPrev(T* entry, T* prev) const { entry->DirtyLink.Prev = prev; }
  void SetNext(T* entry, T* next) const { entry->DirtyLink.Next = next; }
  bool Listed(const T* entry) const { return entry->DirtyLink.Listed; }
  void SetListed(T* entry, bool listed) const { entry->DirtyLink.Listed = listed; }
  void Attach(T* entry, TDirtyList<T>* list) const {
    entry->DirtyLink = TDirtyLink<T>{};
    entry->DirtyLink.List = list;
  }
  void Detach(T* entry) const { entry->DirtyLink.List = nullptr; }
};

template <class T, class Links>
class TDirtyList {
 public:
  TDirtyList() = default;
  explicit TDirtyList(Links links) : links_(links) {}
  TDirtyList(const TDirtyList&) = delete;
  TDirtyList& operator=(const TDirtyList&) = delete;

  void Add(T* entry) {
    if (links_.Listed(entry)) return;
    links_.SetListed(entry, true);
    links_.SetPrev(entry, nullptr);
    links_.SetNext(entry, head_);
    if (head_ != nullptr) links_.SetPrev(head_, entry);
    head_ = entry;
    ++count_;
  }

  void Remove(T* entry) {
    if (!links_.Listed(entry)) return;
    T* prev = links_.Prev(entry);
    T* next = links_.Next(entry);
    if (prev != nullptr) {
      links_.SetNext(prev, next);
    } else {
      head_ = next;
    }
    if (next != nullptr) links_.SetPrev(next, prev);
    links_.SetPrev(entry, nullptr);
    links_.SetNext(entry, nullptr);
    links_.SetListed(entry, false);
    --count_;
  }

  // Makes the entry follow this list (it enters the cache).
  void Attach(T* entry) { links_.Attach(entry, this); }

  // Takes the entry off the list and out of the list's reach (it leaves the cache).
  void Detach(T* entry) {
    Remove(entry);
    links_.Detach(entry);
  }

  // The listed entries for which pick holds, ordered by number(entry).
  template <class Pick, class Number>
  std::vector<T*> Collect(Pick pick, Number number) const {
    std::vector<T*> picked;
    picked.reserve(count_);
    for (T* entry = head_; entry != nullptr; entry = links_.Next(entry)) {
      if (pick(entry)) picked.push_back(entry);
    }
    std::sort(picked.begin(), picked.end(),
              [&number](const T* a, const T* b) { return number(a) < number(b); });
    return picked;
  }

  size_t Count() const { return count_; }

 private:
  Links links_{};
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

// Groups entries handed over in ascending number order into runs of
// consecutive numbers of at most max_count entries, and calls
// write(first, count) for each run once it is complete (Add of an entry that
// does not continue it, or Finish); a write that throws ends the walk.
template <class T, class Number, class Write>
class TRunWriter {
 public:
  TRunWriter(Number number, Write write, size_t max_count)
      : number_(number), write_(write), max_count_(max_count) {}

  void Add(T* entry) {
    if (!run_.empty() &&
        (run_.size() >= max_count_ || number_(entry) != number_(run_.back()) + 1)) {
      Finish();
    }
    run_.push_back(entry);
  }

  void Finish() {
    if (run_.empty()) return;
    write_(run_.data(), run_.size());
    run_.clear();
  }

 private:
  Number number_;
  Write write_;
  size_t max_count_;
  std::vector<T*> run_;
};

// Calls write(first, count) for each run of consecutive numbers in entries
// (sorted by number), in order, cutting runs after max_count entries; a write
// that throws ends the walk.
template <class T, class Number, class Write>
void ForEachRun(const std::vector<T*>& entries, Number number, Write write,
                size_t max_count = SIZE_MAX) {
  TRunWriter<T, Number, Write> writer(number, write, max_count);
  for (T* entry : entries) writer.Add(entry);
  writer.Finish();
}

}  // namespace strata
