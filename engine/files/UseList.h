// TUseList<T>: the entries of a cache in order of use, head = most recently
// used, tail = least recently used; eviction looks from the tail.
//
// Intrusive: T carries a TUseLink<T> named UseLink. An entry is on at most one
// use list; moving, adding and removing are O(1), so taking an entry out of a
// cache never shifts the others.
#pragma once

namespace strata {

template <class T>
struct TUseLink {
  T* Prev = nullptr;  // towards the head (more recently used)
  T* Next = nullptr;  // towards the tail
};

template <class T>
class TUseList {
 public:
  T* Head() const { return head_; }
  T* Tail() const { return tail_; }

  void PushHead(T* entry) {
    entry->UseLink.Prev = nullptr;
    entry->UseLink.Next = head_;
    if (head_ != nullptr) head_->UseLink.Prev = entry;
    head_ = entry;
    if (tail_ == nullptr) tail_ = entry;
  }

  void Unlink(T* entry) {
    TUseLink<T>& link = entry->UseLink;
    if (link.Prev != nullptr) {
      link.Prev->UseLink.Next = link.Next;
    } else if (head_ == entry) {
      head_ = link.Next;
    }
    if (link.Next != nullptr) {
      link.Next->UseLink.Prev = link.Prev;
    } else if (tail_ == entry) {
      tail_ = link.Prev;
    }
    link = TUseLink<T>{};
  }

  void MoveToHead(T* entry) {
    if (head_ == entry) return;
    Unlink(entry);
    PushHead(entry);
  }

  // The entry among the first `depth` of the list for which match holds.
  template <class Match>
  T* FindRecent(int depth, Match match) const {
    T* entry = head_;
    for (int i = 0; i < depth && entry != nullptr; ++i, entry = entry->UseLink.Next) {
      if (match(entry)) return entry;
    }
    return nullptr;
  }

  // The least recently used entry for which may_go holds, or nullptr.
  template <class MayGo>
  T* LeastRecent(MayGo may_go) const {
    for (T* entry = tail_; entry != nullptr; entry = entry->UseLink.Prev) {
      if (may_go(entry)) return entry;
    }
    return nullptr;
  }

 private:
  T* head_ = nullptr;
  T* tail_ = nullptr;
};

}  // namespace strata
