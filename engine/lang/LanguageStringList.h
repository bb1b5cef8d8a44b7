// TLanguageStringList: a list of strings, each with an optional associated
// object, that sorts and searches in a table language's order,
// case-insensitively (LanguageCompareStr with the list's language id and sort
// id). The owner sets LanguageId and SortId before filling the list.
//
// Invariants: while Sorted() is true the strings are in ascending language
// order (Add inserts at the search position and Insert is refused); under
// Duplicates::Ignore or Duplicates::Error a sorted list holds no two strings
// that compare equal, as long as it was filled through Add.
// Objects are not owned by the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace strata {

// A misuse of a string list: an index out of bounds, a duplicate the list
// refuses, an insertion at a position of a sorted list.
class EStringListError : public std::runtime_error {
 public:
  explicit EStringListError(const std::string& message) : std::runtime_error(message) {}
};

class TLanguageStringList {
 public:
  enum class Duplicates { Ignore, Accept, Error };

  uint16_t LanguageId = 0;
  uint16_t SortId = 0;

  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Strings(int index) const;
  void* Objects(int index) const;
  void SetObject(int index, void* object);

  bool Sorted() const { return sorted_; }
  // Turning sorting on sorts the list.
  void SetSorted(bool sorted);
  Duplicates DuplicatesPolicy() const { return duplicates_; }
  void SetDuplicates(Duplicates duplicates) { duplicates_ = duplicates; }

  // Appends (unsorted) or inserts at the string's place (sorted). In a sorted
  // list an equal string already present is handled by the duplicates
  // policy: Ignore returns the present index without adding, Error throws
  // "String list does not allow duplicates", Accept adds. Returns the index.
  int Add(std::string_view text, void* object = nullptr);
  // Inserts at a position; refused on a sorted list.
  void Insert(int index, std::string_view text, void* object = nullptr);
  void Delete(int index);
  void Clear() { items_.clear(); }

  // Orders the strings in the list's language order (case-insensitive).
  void Sort();

  // Binary search of a sorted list. True when an equal string is present;
  // index is then its position (the lowest equal one when duplicates are
  // accepted), otherwise the position where text would be inserted.
  bool Find(std::string_view text, int& index) const;

  // The same search, starting at index (in: the lowest position to look at,
  // clamped to the list; out: the match or the insertion point), comparing
  // only the first n characters (n = 0: whole strings).
  bool FindPrefix(std::string_view text, int& index, size_t n) const;

  // Position of an equal string, or -1 (binary search when sorted, otherwise
  // a scan from the front).
  int IndexOf(std::string_view text) const;

 private:
  struct TItem {
    std::string Text;
    void* Object = nullptr;
  };

  int Compare(std::string_view a, std::string_view b, size_t n) const;
  bool Search(std::string_view text, int low, size_t n, int& index) const;
  void CheckIndex(int index) const;

  std::vector<TItem> items_;
  bool sorted_ = false;
  Duplicates duplicates_ = Duplicates::Ignore;
};

}  // namespace strata
