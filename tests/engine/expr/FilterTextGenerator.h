// Random filter-expression texts over the columns ZID, X (integers), NAME
// (string), D (date) and F (float): comparisons either way round, IN,
// BETWEEN, LIKE, functions, NULL constants, nested under AND, OR and NOT.
// The same seed gives the same texts, so a failing seed can be replayed.
#pragma once

#include <random>
#include <string>

namespace strata::expr_testing {

class TFilterGenerator {
 public:
  explicit TFilterGenerator(uint32_t seed) : random_(seed) {}

  // At depth 0..2, Pick(9) gives a condition for 0..5 and AND, OR or NOT for 6..8. Deeper, Pick(6)
  // allows only conditions, so nesting ends by depth 3 and texts stay bounded.
  std::string Filter(int depth = 0) {
    const int choice = Pick(depth > 2 ? 6 : 9);
    switch (choice) {
      case 6:
        return "(" + Filter(depth + 1) + " AND " + Filter(depth + 1) + ")";
      case 7:
        return "(" + Filter(depth + 1) + " OR " + Filter(depth + 1) + ")";
      case 8:
        return "NOT (" + Filter(depth + 1) + ")";
      default:
        return Condition();
    }
  }

 private:
  // Every choice draws from random_, so a seed fixes the whole sequence of texts.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  std::string Op() {
    static const char* ops[] = {"=", "<>", "<", ">", "<=", ">="};
    return ops[Pick(6)];
  }
  // One draw in eight is NULL; otherwise the value is -1..10, reaching beyond the 0..9 stored in
  // ZID.
  std::string Int() { return Pick(8) == 0 ? "NULL" : std::to_string(Pick(12) - 1); }
  std::string Name() {
    static const char* names[] = {"'Smith'", "'smith'", "'Sm*'", "'S'",  "''",
                                  "'Jo*'",   "'Zed'",   "'Sm'",  "NULL", "'\xC4rger'"};
    return names[Pick(10)];
  }
  std::string Date() {
    return Pick(6) == 0 ? "NULL" : "'2003-01-" + std::to_string(10 + Pick(10)) + "'";
  }
  std::string Condition() {
    // There is no case 13, so 13 falls to the default and gives NAME IN.
    switch (Pick(16)) {
      case 14:
        return "ABS(X) " + Op() + " " + Int();
      case 15:
        return "SUBSTRING(NAME FROM 1 FOR 2) " + Op() + " " + Name();
      case 0:
        return "ZID " + Op() + " " + Int();
      case 1:
        // Puts the constant first, so binding must mirror the comparison.
        return std::to_string(Pick(12) - 1) + " " + Op() + " ZID";
      case 2:
        return "ZID IN (" + Int() + ", " + Int() + ")";
      case 3:
        return "ZID NOT BETWEEN " + Int() + " AND " + Int();
      case 4:
        return "NAME " + Op() + " " + Name();
      case 5:
        return std::string("NAME ") + (Pick(2) ? "NOT " : "") + "LIKE '" +
               (Pick(2) ? "Sm%" : "%i%") + "'";
      case 6:
        // Takes two letters at offset 0..3: "sm", "mS", "Sj" or "jz".
        return "UPPER(NAME) " + Op() + " UPPER('" + std::string("smSjz").substr(Pick(4), 2) + "')";
      case 7:
        return "D " + Op() + " " + Date();
      case 8:
        return "D BETWEEN " + Date() + " AND " + Date();
      case 9:
        return "X " + Op() + " " + Int();
      case 10:
        return "F " + Op() + " " + std::to_string(Pick(5)) + ".5";
      case 11:
        return "ZID + X > " + Int();
      case 12:
        return "LENGTH(NAME) = " + std::to_string(Pick(6));
      default:
        return "NAME IN (" + Name() + ", " + Name() + ")";
    }
  }

  std::mt19937 random_;
};

}  // namespace strata::expr_testing
