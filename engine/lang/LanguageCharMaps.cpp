#include "engine/lang/LanguageCharMaps.h"

#include <algorithm>
#include <numeric>

#include "engine/lang/Language.h"

namespace strata {

namespace {

// Room reserved for cached maps before the list first grows.
constexpr size_t kInitialMapCapacity = 256;
constexpr size_t kLastPosition = 255;

// Position of c in the map (0 when it is missing, which a map built here
// never allows).
size_t PositionOf(const TCharOrderMap& map, uint8_t c) {
  auto it = std::find(map.begin(), map.end(), c);
  return it == map.end() ? 0 : static_cast<size_t>(it - map.begin());
}

}  // namespace

TCharOrderMap BuildCharOrderMap(uint16_t language_id, uint16_t sort_id) {
  TCharOrderMap map;
  std::iota(map.begin(), map.end(), uint8_t{0});
  if (language_id != kAnsiLanguageId) {
    // Stable, so equal characters keep byte order and the map is the same in
    // every process.
    std::stable_sort(map.begin(), map.end(), [&](uint8_t a, uint8_t b) {
      return LanguageCompareChar(language_id, sort_id, a, b) < 0;
    });
  }
  return map;
}

TLanguageCharMapsList::TLanguageCharMapsList() {
  entries_.reserve(kInitialMapCapacity);
}

const TLanguageCharMap& TLanguageCharMapsList::Acquire(uint16_t language_id, uint16_t sort_id) {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& entry : entries_) {
    if (entry->LanguageId == language_id && entry->SortId == sort_id) return *entry;
  }
  // Built under the lock, so concurrent first requests build it only once.
  auto entry = std::make_unique<TLanguageCharMap>();
  entry->LanguageId = language_id;
  entry->SortId = sort_id;
  entry->Map = BuildCharOrderMap(language_id, sort_id);
  entries_.push_back(std::move(entry));
  return *entries_.back();
}

void TLanguageCharMapsList::GetCharOrderMap(uint16_t language_id, uint16_t sort_id,
                                            TCharOrderMap& dest) {
  dest = Acquire(language_id, sort_id).Map;
}

size_t TLanguageCharMapsList::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_.size();
}

TLanguageCharMapsList& LanguageCharMaps() {
  static TLanguageCharMapsList list;
  return list;
}

void GetCharOrderMap(uint16_t language_id, uint16_t sort_id, TCharOrderMap& dest) {
  LanguageCharMaps().GetCharOrderMap(language_id, sort_id, dest);
}

bool IsLowestChar(uint16_t language_id, uint16_t sort_id, const TCharOrderMap& map, uint8_t c) {
  return LanguageCompareChar(language_id, sort_id, c, map[0]) == 0;
}

bool IsHighestChar(uint16_t language_id, uint16_t sort_id, const TCharOrderMap& map, uint8_t c) {
  return LanguageCompareChar(language_id, sort_id, c, map[kLastPosition]) == 0;
}

uint8_t NextCharUp(uint16_t language_id, uint16_t sort_id, const TCharOrderMap& map, uint8_t c) {
  size_t p = PositionOf(map, c);
  while (p < kLastPosition) {
    ++p;
    if (LanguageCompareChar(language_id, sort_id, map[p], c) != 0) break;
  }
  return map[p];
}

uint8_t NextCharDown(uint16_t language_id, uint16_t sort_id, const TCharOrderMap& map, uint8_t c) {
  size_t p = PositionOf(map, c);
  while (p > 0) {
    --p;
    if (LanguageCompareChar(language_id, sort_id, map[p], c) != 0) break;
  }
  return map[p];
}

}  // namespace strata
