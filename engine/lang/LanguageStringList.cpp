/*
 * Implements TLanguageStringList over a vector of (text, object) items. Every ordering goes
 * through Compare, which passes the two strings as bytes, optionally cut to n bytes, to the
 * case-insensitive LanguageCompareStr with the list's LanguageId and SortId. Sort, Search and the
 * scan in IndexOf all use it, so Add, Find, FindPrefix and IndexOf agree on which strings are
 * equal. Methods that take an index check its bounds first and throw EStringListError.
 */
#include "engine/lang/LanguageStringList.h"

#include <algorithm>

#include "engine/lang/Language.h"

namespace strata {

namespace {

const char* const kDuplicateMessage = "String list does not allow duplicates";
const char* const kSortedListMessage = "Operation not allowed on sorted list";

const uint8_t* Bytes(std::string_view text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

}  // namespace

int TLanguageStringList::Compare(std::string_view a, std::string_view b, size_t n) const {
  // n = 0 compares whole strings; otherwise each side is cut to at most n bytes, so with n = 3
  // "abcdef" and "ABCxyz" compare equal.
  const size_t len_a = n == 0 ? a.size() : std::min(a.size(), n);
  const size_t len_b = n == 0 ? b.size() : std::min(b.size(), n);
  return LanguageCompareStr(LanguageId, SortId, Bytes(a), len_a, Bytes(b), len_b, true);
}

void TLanguageStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) {
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  }
}

const std::string& TLanguageStringList::Strings(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)].Text;
}

void* TLanguageStringList::Objects(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)].Object;
}

void TLanguageStringList::SetObject(int index, void* object) {
  CheckIndex(index);
  items_[static_cast<size_t>(index)].Object = object;
}

void TLanguageStringList::SetSorted(bool sorted) {
  if (sorted && !sorted_) Sort();
  sorted_ = sorted;
}

void TLanguageStringList::Sort() {
  // Stable, so strings that compare equal, such as ones differing only in case, keep their current
  // relative order.
  std::stable_sort(items_.begin(), items_.end(), [this](const TItem& a, const TItem& b) {
    return Compare(a.Text, b.Text, 0) < 0;
  });
}

int TLanguageStringList::Add(std::string_view text, void* object) {
  // Count() is the append position of an unsorted list. In a sorted list Find overwrites it with
  // the match or the insertion point; under Accept the match is the lowest equal string, so a new
  // duplicate goes before the equal ones already present.
  int index = Count();
  if (sorted_ && Find(text, index)) {
    switch (duplicates_) {
      case Duplicates::Ignore:
        return index;
      case Duplicates::Error:
        throw EStringListError(kDuplicateMessage);
      case Duplicates::Accept:
        break;
    }
  }
  items_.insert(items_.begin() + index, TItem{std::string(text), object});
  return index;
}

void TLanguageStringList::Insert(int index, std::string_view text, void* object) {
  if (sorted_) throw EStringListError(kSortedListMessage);
  if (index < 0 || index > Count()) {
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  items_.insert(items_.begin() + index, TItem{std::string(text), object});
}

void TLanguageStringList::Delete(int index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
}

bool TLanguageStringList::Search(std::string_view text, int low, size_t n, int& index) const {
  bool found = false;
  int high = Count() - 1;
  while (low <= high) {
    const int middle = low + (high - low) / 2;
    const int order = Compare(items_[static_cast<size_t>(middle)].Text, text, n);
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      if (order == 0) {
        found = true;
        // Without duplicates the first equal string ends the search; with
        // them the search goes on towards the lowest equal one.
        if (duplicates_ != Duplicates::Accept) low = middle;
      }
    }
  }
  // With no match, low is the insertion point. Without duplicates the loop stops at once with low
  // = middle; with them it ends one past the last string ordered below text, which is the lowest
  // equal one.
  index = low;
  return found;
}

bool TLanguageStringList::Find(std::string_view text, int& index) const {
  return Search(text, 0, 0, index);
}

bool TLanguageStringList::FindPrefix(std::string_view text, int& index, size_t n) const {
  const int low = std::clamp(index, 0, Count());
  return Search(text, low, n, index);
}

int TLanguageStringList::IndexOf(std::string_view text) const {
  if (sorted_) {
    int index = 0;
    return Find(text, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i) {
    if (Compare(items_[static_cast<size_t>(i)].Text, text, 0) == 0) return i;
  }
  return -1;
}

}  // namespace strata
