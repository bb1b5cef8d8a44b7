// TUseList<T, Links>: the entries of a cache in order of use, head = most
// recently used, tail = least recently used; eviction looks from the tail.
//
// Intrusive: Links reads and writes an entry's neighbours and use stamp
// (TMemberUseLinks: T carries a TUseLink<T> named UseLink). An entry is on at
// most one use list; moving, adding and removing are O(1), so taking an entry
// out of a cache never shifts the others.
//
// A hit (Touch) moves an entry to the head only once it has fallen back far
// enough: an entry placed at the head within the last RecentSpan placements
// stays where it is, so that the hits that dominate a warm cache write to the
// entry alone and never to its neighbours. Such an entry lies at most
// RecentSpan places behind the head, so eviction from the tail sees the same
// order as exact LRU except among the most recent entries; a span of 0 is
// exact LRU.
//
// Stamps are ticks of the placement clock (clock >> shift_) kept in
// Links::kStampBits bits; the span is at most kSpanTicks ticks, so an entry
// looks recent again only after at least 64 spans without a placement.
#pragma once

#include <cstddef>
#include <cstdint>

namespace strata {

// A cache's recent span is its size divided by this: hits in its most recent
// eighth leave the use list as it is.
inline constexpr size_t kRecentSpanDivisor = 8;

template <class T>
struct TUseLink {
  T* Prev = nullptr;  // towards the head (more recently used)
  T* Next = nullptr;  // towards the tail
  uint16_t Stamp = 0;
};

// Links of entries that carry a TUseLink<T> named UseLink.
template <class T>
struct TMemberUseLinks {
  static constexpr int kStampBits = 16;
  T* Prev(const T* entry) const { return entry->UseLink.Prev; }
  T* Next(const T* entry) const { return entry->UseLink.Next; }
  void SetPrev(T* entry, T* prev) const { entry->UseLink.Prev = prev; }
  void SetNext(T* entry, T* next) const { entry->UseLink.Next = next; }
  uint32_t Stamp(const T* entry) const { return entry->UseLink.Stamp; }
  void SetStamp(T* entry, uint32_t stamp) const {
    entry->UseLink.Stamp = static_cast<uint16_t>(stamp);
  }
};

template <class T, class Links = TMemberUseLinks<T>>
class TUseList {
 public:
  TUseList() = default;
  explicit TUseList(Links links) : links_(links) {}

  T* Head() const { return head_; }
  T* Tail() const { return tail_; }
  // The neighbour towards the head (more recent) and towards the tail.
  T* Prev(const T* entry) const { return links_.Prev(entry); }
  T* Next(const T* entry) const { return links_.Next(entry); }

  // Entries placed at the head within the last span placements count as
  // recent: a hit leaves them in place.
  void SetRecentSpan(size_t span) {
    shift_ = 0;
    while ((span >> shift_) > kSpanTicks) ++shift_;
    span_ticks_ = static_cast<uint32_t>(span >> shift_);
  }

  // Forgets every entry at once (the caller drops them).
  void Clear() {
    head_ = nullptr;
    tail_ = nullptr;
  }

  void PushHead(T* entry) {
    ++clock_;
    links_.SetStamp(entry, Tick());
    links_.SetPrev(entry, nullptr);
    links_.SetNext(entry, head_);
    if (head_ != nullptr) links_.SetPrev(head_, entry);
    head_ = entry;
    if (tail_ == nullptr) tail_ = entry;
  }

  // Places an entry at the cold end; it counts as long unused.
  void PushTail(T* entry) {
    links_.SetStamp(entry, Tick() - span_ticks_ - 1);
    links_.SetNext(entry, nullptr);
    links_.SetPrev(entry, tail_);
    if (tail_ != nullptr) links_.SetNext(tail_, entry);
    tail_ = entry;
    if (head_ == nullptr) head_ = entry;
  }

  void Unlink(T* entry) {
    T* prev = links_.Prev(entry);
    T* next = links_.Next(entry);
    if (prev != nullptr) {
      links_.SetNext(prev, next);
    } else if (head_ == entry) {
      head_ = next;
    }
    if (next != nullptr) {
      links_.SetPrev(next, prev);
    } else if (tail_ == entry) {
      tail_ = prev;
    }
    links_.SetPrev(entry, nullptr);
    links_.SetNext(entry, nullptr);
  }

  void MoveToHead(T* entry) {
    if (head_ == entry) return;
    Unlink(entry);
    PushHead(entry);
  }

  // A hit: the entry becomes the most recently used one unless it is recent.
  void Touch(T* entry) {
    if (!Recent(entry)) MoveToHead(entry);
  }

  // Whether the entry was placed at the head within the recent span.
  bool Recent(const T* entry) const {
    return ((Tick() - links_.Stamp(entry)) & kStampMask) <= span_ticks_;
  }

  // The least recently used entry for which may_go holds, or nullptr.
  template <class MayGo>
  T* LeastRecent(MayGo may_go) const {
    for (T* entry = tail_; entry != nullptr; entry = links_.Prev(entry)) {
      if (may_go(entry)) return entry;
    }
    return nullptr;
  }

 private:
  static constexpr uint32_t kStampMask = (uint32_t{1} << Links::kStampBits) - 1;
  static constexpr uint32_t kSpanTicks = uint32_t{1} << (Links::kStampBits - 6);

  uint32_t Tick() const { return static_cast<uint32_t>(clock_ >> shift_) & kStampMask; }

  Links links_{};
  T* head_ = nullptr;
  T* tail_ = nullptr;
  uint64_t clock_ = 0;  // placements at the head
  uint32_t span_ticks_ = 0;
  int shift_ = 0;
};

}  // namespace strata
