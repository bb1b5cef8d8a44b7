/*
 * Checks the report text helpers: FmtZ's fixed five-decimal format with an empty string for the
 * missing value, change lines padded to fixed columns, and a title line stamped with local date
 * and time.
 */
#include "app/ReportLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

namespace morvasync {
namespace {

TEST(ReportLinesTest, FmtZ) {
  struct TCase {
    const char* Name;
    double Value;
    std::string Expected;
  };
  const TCase cases[] = {
      {"missing value is empty", NullValue, ""},
      {"five decimals", 12.5, "12.50000"},
      {"negative", -0.000004, "-0.00000"},
      {"near the missing value is a value", 1.0E29, "99999999999999991433150857216.00000"},
  };
  for (const TCase& c : cases) EXPECT_EQ(FmtZ(c.Value), c.Expected) << c.Name;
  // The largest double has 309 digits before the point; none is cut.
  const std::string largest = FmtZ(1.7976931348623157e308);
  // 309 digits, the point and five decimals make 315 characters.
  EXPECT_EQ(largest.size(), 309u + 6u);
  EXPECT_EQ(largest.substr(0, 5), "17976");
  EXPECT_EQ(largest.substr(largest.size() - 6), ".00000");
}

// The number gets seven zero-padded digits after its sign, so -5 gives "-0000005", while 12345678
// is left as is. The UWI is padded to 20 columns and the field to 15, and longer values push the
// rest right.
TEST(ReportLinesTest, ChangeLinesPadButNeverCut) {
  EXPECT_EQ(FieldChangeLine(42, "UWI-1", "LAT", "1.00000", "2.00000"),
            "[0000042] UWI-1                LAT             : 1.00000 ==> 2.00000");
  EXPECT_EQ(FieldChangeLine(12345678, std::string(25, 'U'), "A_VERY_LONG_FIELD", "", "x"),
            "[12345678] " + std::string(25, 'U') + " A_VERY_LONG_FIELD :  ==> x");
  EXPECT_EQ(FieldChangeLine(-5, "", "F", "a", "b"),
            "[-0000005]                      F               : a ==> b");
  EXPECT_EQ(ItemChangeLine(7, "UWI", "Top A [SRC]", "1", "2"),
            "[0000007] UWI                  Top A [SRC]          : 1 ==> 2");
}

TEST(ReportLinesTest, TitleLineCarriesDateAndTime) {
  const char* old_tz = std::getenv("TZ");
  const std::string saved = old_tz != nullptr ? old_tz : "";
  // TZ is set to UTC so that the local time the title prints does not depend on the machine. tzset
  // makes the change take effect.
  setenv("TZ", "UTC", 1);
  tzset();
  // 2026-12-03 05:07:00 UTC
  EXPECT_EQ(ReportTitleLine(1796274420), "MORVA(R) Project Synchronize       Dec 03, 2026 : 05:07");
  // The previous TZ is restored, or unset if there was none, so later tests see the original zone.
  if (old_tz != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace morvasync
