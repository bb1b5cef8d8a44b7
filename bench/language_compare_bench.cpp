// Speed of table-language string comparison and case mapping, which every
// index key comparison and case-insensitive key image goes through.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/lang/Language.h"
#include "engine/lang/LanguageCharMaps.h"

namespace {

using namespace strata;

// Well-name-like keys of a 40-byte field, sharing long prefixes.
std::vector<std::string> Keys() {
  std::vector<std::string> keys;
  for (int i = 0; i < 256; ++i) {
    std::string key = "WELL M\xFCller-" + std::to_string(i * 7919 % 1000);
    // Pads with zero bytes to the 40-byte field width, so each comparison covers the whole field
    // and not only the text.
    key.resize(40, '\0');
    keys.push_back(key);
  }
  return keys;
}

void CompareKeys(benchmark::State& state, uint16_t language_id, uint16_t sort_id,
                 bool case_insensitive) {
  // Builds the keys before the timed loop, so only the comparisons are measured.
  const std::vector<std::string> keys = Keys();
  size_t i = 0;
  for (auto _ : state) {
    const std::string& a = keys[i % keys.size()];
    // A second index stepping by 31 pairs each key with a different one across rounds: for i = 0
    // it takes key 7, for i = 1 key 38.
    const std::string& b = keys[(i * 31 + 7) % keys.size()];
    benchmark::DoNotOptimize(LanguageCompareStr(
        language_id, sort_id, reinterpret_cast<const uint8_t*>(a.data()), a.size(),
        reinterpret_cast<const uint8_t*>(b.data()), b.size(), case_insensitive));
    ++i;
  }
}

void BM_CompareAnsi(benchmark::State& state) {
  CompareKeys(state, 0, 0, false);
}
void BM_CompareAnsiIgnoreCase(benchmark::State& state) {
  CompareKeys(state, 0, 0, true);
}
void BM_CompareEnglish(benchmark::State& state) {
  CompareKeys(state, 0x0409, 0, false);
}
void BM_CompareGermanPhoneBookIgnoreCase(benchmark::State& state) {
  CompareKeys(state, 0x0407, 1, true);
}

void BM_UpperCaseEnglish(benchmark::State& state) {
  std::string text = "Well M\xFCller-17 (side-track) \xE9t\xE9";
  for (auto _ : state) {
    // Copies the text each round because the upper-casing changes its argument; without the copy,
    // later rounds would map text that is already mapped.
    std::string copy = text;
    LanguageUpperCase(0x0409, 0, copy);
    benchmark::DoNotOptimize(copy.data());
  }
}

void BM_CharOrderMapFromCache(benchmark::State& state) {
  TCharOrderMap map{};
  for (auto _ : state) {
    // Asks for the same language and sort each round, into one reused map, so the repeated fetch
    // is what is timed.
    GetCharOrderMap(0x0407, 1, map);
    benchmark::DoNotOptimize(map.data());
  }
}

// Registers each function with the benchmark library, which chooses how many rounds to run.
BENCHMARK(BM_CompareAnsi);
BENCHMARK(BM_CompareAnsiIgnoreCase);
BENCHMARK(BM_CompareEnglish);
BENCHMARK(BM_CompareGermanPhoneBookIgnoreCase);
BENCHMARK(BM_UpperCaseEnglish);
BENCHMARK(BM_CharOrderMapFromCache);

}  // namespace
