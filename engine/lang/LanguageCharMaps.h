// Character order maps of table languages and the services that step
// through them.
//
// A character order map lists the 256 byte values in the order of
// LanguageCompareChar for one (language id, sort id): entry i is the byte
// whose rank is i. Characters that compare equal sit next to each other, in
// byte order. The map of language 0 is the identity.
//
// map[0] and map[255] are the lowest and highest characters: a "low" range
// bound pads the string part of a key with map[0], a "high" bound with
// map[255]. A cursor fetches its table's map once when it opens and keeps its
// own copy; IsLowestChar, IsHighestChar, NextCharUp and NextCharDown work on
// that copy and cost only single-character comparisons.
//
// TLanguageCharMapsList is the process-wide cache of maps: a map is built
// once per (language id, sort id) per process, under the cache's own lock,
// and kept until the process ends (no eviction; entries never move).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace strata {

using TCharOrderMap = std::array<uint8_t, 256>;

// One cached map. Invariant: Map is a permutation of 0..255 sorted by
// LanguageCompareChar(LanguageId, SortId, ...).
struct TLanguageCharMap {
  uint16_t LanguageId = 0;
  uint16_t SortId = 0;
  TCharOrderMap Map{};
};

class TLanguageCharMapsList {
 public:
  TLanguageCharMapsList();
  TLanguageCharMapsList(const TLanguageCharMapsList&) = delete;
  TLanguageCharMapsList& operator=(const TLanguageCharMapsList&) = delete;

  // The cached map of (language id, sort id), built and appended on first
  // request. The reference stays valid until the list is destroyed.
  const TLanguageCharMap& Acquire(uint16_t language_id, uint16_t sort_id);

  // Copies the map of (language id, sort id) into dest.
  void GetCharOrderMap(uint16_t language_id, uint16_t sort_id, TCharOrderMap& dest);

  size_t Count() const;

 private:
  mutable std::mutex lock_;
  std::vector<std::unique_ptr<TLanguageCharMap>> entries_;
};

// The process-wide cache, created on first use and freed at process end.
TLanguageCharMapsList& LanguageCharMaps();

// Builds a map without the cache (used by the cache itself).
TCharOrderMap BuildCharOrderMap(uint16_t language_id, uint16_t sort_id);

// Fills dest with the map of (language id, sort id) from the process cache.
void GetCharOrderMap(uint16_t language_id, uint16_t sort_id, TCharOrderMap& dest);

// c compares equal to map[0] / map[255].
bool IsLowestChar(uint16_t language_id, uint16_t sort_id, const TCharOrderMap& map, uint8_t c);
bool IsHighestChar(uint16_t language_id, uint16_t sort_id, const TCharOrderMap& map, uint8_t c);

// The nearest character above / below c in the map: the first entry after
// (before) c's position that does not compare equal to c. Callers ask only
// for a character that is not the highest (lowest); for one that is, the
// last (first) entry of the map comes back.
uint8_t NextCharUp(uint16_t language_id, uint16_t sort_id, const TCharOrderMap& map, uint8_t c);
uint8_t NextCharDown(uint16_t language_id, uint16_t sort_id, const TCharOrderMap& map, uint8_t c);

}  // namespace strata
