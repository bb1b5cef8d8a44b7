// The tops selection list: the top definitions of the Source project, the
// text of their list lines, their order, and whether a top takes part in the
// top values step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvasync {

// One top definition as loaded from the Source project. The texts are as
// stored in the table, in its code page (Windows-1252), one byte a
// character; DisplayText turns them into characters for display.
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
// Texts are single-byte, so padding counts characters.
std::string MakeTopStr(const std::string& name, const std::string& source);

// The status line after a load that dropped `left_out` definitions.
std::string TopsLeftOutText(size_t left_out);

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

// The list's content in display order, and the user's selection.
//
// Invariants: Entries() holds at most kMaxTopEntries entries in loading
// order; Lines() holds one line per entry. With no sorting the lines follow
// the entries; alphabetical order is kept through every reload; the
// source-code order is built only when chosen, so a reload under it shows
// loading order until the choice changes. The selection is a set of item
// numbers of listed tops: item numbers are numbered separately in each
// project, so it survives every sort and every reload from the same project
// and is dropped when the list is loaded from another one.
class TTopsList {
 public:
  // Replaces the entries, keeping the first kMaxTopEntries. `project` names
  // the project they come from (its folder). When the load leaves nothing
  // of a selection there was, the restriction to selected tops is lifted
  // with it, so that a checked restriction never silently selects nothing.
  void Load(std::vector<TTopEntry> entries, const std::string& project);

  // Applies a sort choice; the selection stays.
  void SetSort(TTopSort sort);

  // The user's selection (item numbers of listed tops; others are ignored).
  void SetSelection(const std::vector<int32_t>& fids);
  bool IsSelected(int32_t fid) const;
  const std::vector<int32_t>& Selection() const { return Selection_; }

  // "Update Only Selected Tops".
  void SetOnlySelected(bool only_selected) { OnlySelected_ = only_selected; }
  bool OnlySelected() const { return OnlySelected_; }

  // Whether a top takes part in the top values step: always when the
  // restriction to selected tops is off, otherwise when it is selected.
  bool TopIsSelected(int32_t fid) const;

  TTopSort Sort() const { return Sort_; }
  const std::vector<TTopEntry>& Entries() const { return Entries_; }
  const std::vector<TTopLine>& Lines() const { return Lines_; }
  // Definitions the last load dropped beyond kMaxTopEntries.
  size_t LeftOut() const { return LeftOut_; }

 private:
  void BuildLines(const std::vector<size_t>& order);
  void SortLinesAlphabetically();
  bool IsListed(int32_t fid) const;

  TTopSort Sort_ = TTopSort::None;
  std::vector<TTopEntry> Entries_;
  std::vector<TTopLine> Lines_;
  size_t LeftOut_ = 0;
  std::string Project_;
  std::vector<int32_t> ListedFids_;  // the entries' item numbers, ascending
  std::vector<int32_t> Selection_;   // ascending
  bool OnlySelected_ = false;
};

}  // namespace morvasync
