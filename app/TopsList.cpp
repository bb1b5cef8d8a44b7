/*
 * Holds the tops list: the loaded entries, their display lines, a sorted index of the item numbers
 * for membership tests, and the selection. Load truncates the entries, rebuilds ListedFids_ and
 * the lines, and only then prunes the selection, because the pruning relies on IsListed. Each line
 * points back into Entries_ by index, so BuildLines always runs after Entries_ has been set.
 */
#include "app/TopsList.h"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <string>

namespace morvasync {
namespace {

constexpr size_t kPaddedNameWidth = 20;

// Case-blind ordering of ASCII letters; other bytes compare as they are.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
  // The casts to unsigned char keep std::tolower defined for Windows-1252 bytes of 0x80 and above.
  // In the default C locale, tolower changes only ASCII letters.
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
}

}  // namespace

std::string MakeTopStr(const std::string& name, const std::string& source) {
  std::string text = name;
  if (source.empty()) return text;
  // For example "Base" with "K1" becomes "Base", then 16 blanks, then " [K1]". A name of 20 or
  // more characters is not cut.
  if (text.size() < kPaddedNameWidth) text.resize(kPaddedNameWidth, ' ');
  text += " [";
  text += source;
  text += "]";
  return text;
}

std::string TopsLeftOutText(size_t left_out) {
  return "Only the first " + std::to_string(kMaxTopEntries) + " TOP NAMES are listed; " +
         std::to_string(left_out) + " left out";
}

void TTopsList::Load(std::vector<TTopEntry> entries, const std::string& project) {
  // For example, 5003 entries give LeftOut_ 3, and the first 5000 are kept.
  LeftOut_ = entries.size() > kMaxTopEntries ? entries.size() - kMaxTopEntries : 0;
  if (LeftOut_ > 0) entries.resize(kMaxTopEntries);
  Entries_ = std::move(entries);
  ListedFids_.clear();
  for (const TTopEntry& e : Entries_) ListedFids_.push_back(e.FID);
  std::sort(ListedFids_.begin(), ListedFids_.end());
  std::vector<size_t> order(Entries_.size());
  std::iota(order.begin(), order.end(), size_t{0});
  BuildLines(order);
  // Only the alphabetical order is applied again; a source-code order falls back to loading order
  // after a reload.
  if (Sort_ == TTopSort::Alphabetical) SortLinesAlphabetically();

  const bool had_selection = !Selection_.empty();
  if (project != Project_) Selection_.clear();
  // Tops that the new load no longer lists leave the selection, and so does every selection when
  // the project changed.
  std::erase_if(Selection_, [this](int32_t fid) { return !IsListed(fid); });
  // The restriction is lifted only when a selection existed and has vanished; a selection that was
  // already empty leaves it as it was.
  if (had_selection && Selection_.empty()) OnlySelected_ = false;
  Project_ = project;
}

void TTopsList::SetSelection(const std::vector<int32_t>& fids) {
  Selection_.clear();
  for (int32_t fid : fids) {
    if (IsListed(fid)) Selection_.push_back(fid);
  }
  std::sort(Selection_.begin(), Selection_.end());
  // The selection is sorted and deduplicated for the binary_search in IsSelected; for example {7,
  // 3, 7} becomes {3, 7}.
  Selection_.erase(std::unique(Selection_.begin(), Selection_.end()), Selection_.end());
}

bool TTopsList::IsSelected(int32_t fid) const {
  return std::binary_search(Selection_.begin(), Selection_.end(), fid);
}

bool TTopsList::TopIsSelected(int32_t fid) const {
  return !OnlySelected_ || IsSelected(fid);
}

bool TTopsList::IsListed(int32_t fid) const {
  return std::binary_search(ListedFids_.begin(), ListedFids_.end(), fid);
}

void TTopsList::SetSort(TTopSort sort) {
  Sort_ = sort;
  std::vector<size_t> order(Entries_.size());
  std::iota(order.begin(), order.end(), size_t{0});
  switch (sort) {
    case TTopSort::None:
      BuildLines(order);
      break;
    case TTopSort::Alphabetical:
      // This sorts the current lines in place, so ties keep whatever order the lines had before.
      SortLinesAlphabetically();
      break;
    case TTopSort::BySourceCode: {
      std::vector<std::string> keys;
      keys.reserve(Entries_.size());
      // The code leads the key, for example "[K1] Base", so tops are grouped by code and then
      // ordered by name.
      for (const TTopEntry& e : Entries_) keys.push_back("[" + e.Source + "] " + e.Name);
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t a, size_t b) { return LessIgnoringCase(keys[a], keys[b]); });
      BuildLines(order);
      break;
    }
  }
}

void TTopsList::BuildLines(const std::vector<size_t>& order) {
  Lines_.clear();
  Lines_.reserve(order.size());
  for (size_t i : order) {
    const TTopEntry& e = Entries_[i];
    // Entry keeps the index into Entries_, so a line still maps to its entry after the lines are
    // sorted.
    Lines_.push_back({MakeTopStr(e.Name, e.Source), e.FID, i});
  }
}

void TTopsList::SortLinesAlphabetically() {
  std::stable_sort(Lines_.begin(), Lines_.end(), [](const TTopLine& a, const TTopLine& b) {
    return LessIgnoringCase(a.Text, b.Text);
  });
}

}  // namespace morvasync
