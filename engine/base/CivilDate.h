// Proleptic Gregorian calendar arithmetic shared by the record images and the
// text forms of values.
//
// Years are taken to begin on 1 March, so the leap day falls at the end of a
// year, and are grouped in 400-year eras of 146,097 days; days are counted
// from 1970-01-01, which lies 719,468 days after 0000-03-01. Both functions
// are total over 64-bit inputs within the engine's 32-bit day numbers.
#pragma once

#include <cstdint>

namespace strata {

inline constexpr int64_t kDaysPerEra = 146097;
inline constexpr int64_t kDaysFromMarch0000To1970 = 719468;
// The engine day number (days since 0001-01-01, plus 1) of 1970-01-01.
inline constexpr int64_t kDayNumberOfUnixEpoch = 719163;

// Days since 1970-01-01 of a proleptic Gregorian date.
inline int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * kDaysPerEra + doe - kDaysFromMarch0000To1970;
}

// The proleptic Gregorian date of a count of days since 1970-01-01.
inline void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += kDaysFromMarch0000To1970;
  const int64_t era = (z >= 0 ? z : z - (kDaysPerEra - 1)) / kDaysPerEra;
  const int64_t doe = z - era * kDaysPerEra;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

}  // namespace strata
