// Speed of the engine's text forms: reading and writing dates, timestamps
// and floats, as filters with date constants and CASTs do per record.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/lang/TextForms.h"

namespace {

using namespace strata;

// Builds 143 date texts with the engine's own formatter, taking every seventh day from 730'000
// through 730'994, so parsing sees varied values.
std::vector<std::string> DateTexts() {
  std::vector<std::string> texts;
  for (TEngineDate d = 730'000; d < 730'000 + 1'000; d += 7) texts.push_back(FormatEngineDate(d));
  return texts;
}

std::vector<std::string> TimestampTexts() {
  std::vector<std::string> texts;
  for (int i = 0; i < 200; ++i) {
    // The product is widened to 64 bits before the modulo keeps it within one day;
    // BM_FormatEngineTimestamp reuses this formula with i up to 999, where 999 * 7'919'353 exceeds
    // the 32-bit range.
    const auto time = static_cast<TEngineTime>(int64_t{i} * 7'919'353 % kMSecsPerDay);
    texts.push_back(FormatEngineTimestamp(MakeEngineTimestamp(730'000 + i, time)));
  }
  // Two texts not produced by the formatter are appended, giving 202 inputs in all.
  texts.push_back("2003-01-31 2:30 PM");
  texts.push_back("14:30");
  return texts;
}

std::vector<double> Floats() {
  std::vector<double> values;
  double v = 1.0 / 3;
  for (int i = 0; i < 200; ++i) {
    values.push_back(v);
    // Each step multiplies by -7.31, so values alternate in sign and grow (1/3 becomes about
    // -2.436 on the first step, which also adds 1e-3); anything beyond ±1e200 restarts at 0.125.
    v = v * -7.31 + (i % 5 == 0 ? 1e-3 : 0.0);
    if (v > 1e200 || v < -1e200) v = 0.125;
  }
  values.push_back(0.1);
  values.push_back(1e20);
  values.push_back(1.5e-7);
  return values;
}

void BM_ParseEngineDate(benchmark::State& state) {
  const std::vector<std::string> texts = DateTexts();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseEngineDate(texts[i]));
    // The index wraps so the inputs repeat in a cycle; each parsing benchmark below does the same.
    if (++i == texts.size()) i = 0;
  }
}
BENCHMARK(BM_ParseEngineDate);

void BM_FormatEngineDate(benchmark::State& state) {
  TEngineDate d = 730'000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatEngineDate(d));
    // Cycles through 10'000 consecutive days, 730'000 to 739'999.
    if (++d == 740'000) d = 730'000;
  }
}
BENCHMARK(BM_FormatEngineDate);

void BM_ParseEngineTimestamp(benchmark::State& state) {
  const std::vector<std::string> texts = TimestampTexts();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseEngineTimestamp(texts[i]));
    if (++i == texts.size()) i = 0;
  }
}
BENCHMARK(BM_ParseEngineTimestamp);

void BM_FormatEngineTimestamp(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    const auto time = static_cast<TEngineTime>(int64_t{i} * 7'919'353 % kMSecsPerDay);
    benchmark::DoNotOptimize(FormatEngineTimestamp(MakeEngineTimestamp(730'000 + i, time)));
    if (++i == 1'000) i = 0;
  }
}
BENCHMARK(BM_FormatEngineTimestamp);

void BM_ParseEngineFloat(benchmark::State& state) {
  // Parses the formatter's own output for the 203 floats, built before the timing starts.
  std::vector<std::string> texts;
  for (double v : Floats()) texts.push_back(FormatEngineFloat(v));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseEngineFloat(texts[i]));
    if (++i == texts.size()) i = 0;
  }
}
BENCHMARK(BM_ParseEngineFloat);

void BM_FormatEngineFloat(benchmark::State& state) {
  const std::vector<double> values = Floats();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatEngineFloat(values[i]));
    if (++i == values.size()) i = 0;
  }
}
BENCHMARK(BM_FormatEngineFloat);

void BM_ParseEngineCurrency(benchmark::State& state) {
  // Fixed texts cover a negative value, a small fraction, a large value and a plain integer.
  const std::vector<std::string> texts = {"1.5", "-123456.7891", "0.00005", "922337203685.4775",
                                          "42"};
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseEngineCurrency(texts[i]));
    if (++i == texts.size()) i = 0;
  }
}
BENCHMARK(BM_ParseEngineCurrency);

}  // namespace
