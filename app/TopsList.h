// The tops selection list: the top definitions of the Source project, the
// text of their list lines, their order, and whether a top takes part in the
// top values step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvasync {

// One top definition as loaded from the Source project.
struct TTopEntry {
  int32_t FID = 0;     // the top's item number
  std::string Name;    // NAME
  std::string Source;  // SOURCE, the source code; may be empty

  bool operator==(const TTopEntry&) const = default;
};

// At most this many tops are listed; further definitions are dropped.
inline constexpr size_t kMaxTopEntries = 5000;

// The line text: the name, and when the source code is not empty the name
// padded with blanks to 20 characters followed by " [", the code and "]".
std::string MakeTopStr(const std::string& name, const std::string& source);

// The choices of the sort box, in the order it offers them.
enum class TTopSort { None, Alphabetical, BySourceCode };

// Texts of the sort box, indexed by TTopSort.
inline constexpr const char* kTopSortTexts[] = {"No Sorting", "Sort Alphabetically",
                                                "Sort By Source Code"};

// One line of the list.
struct TTopLine {
  std::string Text;
  int32_t FID = 0;
  size_t Entry = 0;  // index into Entries()
};

// The list's content in display order.
//
// Invariants: Entries() holds at most kMaxTopEntries entries in loading
// order; Lines() holds one line per entry. With no sorting the lines follow
// the entries; alphabetical order is kept through every reload; the
// source-code order is built only when chosen, so a reload under it shows
// loading order until the choice changes.
class TTopsList {
 public:
  // Replaces the entries, keeping the first kMaxTopEntries.
  void Load(std::vector<TTopEntry> entries);

  // Applies a sort choice. Alphabetical reorders the existing lines (a list
  // view may keep its selection across it, see SortKeepsSelection); the
  // other two rebuild the lines from the entries.
  void SetSort(TTopSort sort);

  TTopSort Sort() const { return Sort_; }
  const std::vector<TTopEntry>& Entries() const { return Entries_; }
  const std::vector<TTopLine>& Lines() const { return Lines_; }

  // Whether choosing `sort` only reorders the lines already shown.
  static bool SortKeepsSelection(TTopSort sort) { return sort == TTopSort::Alphabetical; }

 private:
  void BuildLines(const std::vector<size_t>& order);
  void SortLinesAlphabetically();

  TTopSort Sort_ = TTopSort::None;
  std::vector<TTopEntry> Entries_;
  std::vector<TTopLine> Lines_;
};

// Whether a top takes part in the top values step: always when the
// restriction to selected tops is off, otherwise when one of the selected
// lines carries its item number.
bool TopIsSelected(bool only_selected, const std::vector<int32_t>& selected_fids, int32_t fid);

}  // namespace morvasync
