#include "app/TopsList.h"

#include <algorithm>
#include <cctype>
#include <numeric>

namespace morvasync {
namespace {

constexpr size_t kPaddedNameWidth = 20;

// Case-blind ordering of ASCII letters; other bytes compare as they are.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
}

}  // namespace

std::string MakeTopStr(const std::string& name, const std::string& source) {
  std::string text = name;
  if (source.empty()) return text;
  if (text.size() < kPaddedNameWidth) text.resize(kPaddedNameWidth, ' ');
  text += " [";
  text += source;
  text += "]";
  return text;
}

void TTopsList::Load(std::vector<TTopEntry> entries) {
  if (entries.size() > kMaxTopEntries) entries.resize(kMaxTopEntries);
  Entries_ = std::move(entries);
  std::vector<size_t> order(Entries_.size());
  std::iota(order.begin(), order.end(), size_t{0});
  BuildLines(order);
  if (Sort_ == TTopSort::Alphabetical) SortLinesAlphabetically();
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
      SortLinesAlphabetically();
      break;
    case TTopSort::BySourceCode: {
      std::vector<std::string> keys;
      keys.reserve(Entries_.size());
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
    Lines_.push_back({MakeTopStr(e.Name, e.Source), e.FID, i});
  }
}

void TTopsList::SortLinesAlphabetically() {
  std::stable_sort(Lines_.begin(), Lines_.end(), [](const TTopLine& a, const TTopLine& b) {
    return LessIgnoringCase(a.Text, b.Text);
  });
}

bool TopIsSelected(bool only_selected, const std::vector<int32_t>& selected_fids, int32_t fid) {
  if (!only_selected) return true;
  return std::find(selected_fids.begin(), selected_fids.end(), fid) != selected_fids.end();
}

}  // namespace morvasync
