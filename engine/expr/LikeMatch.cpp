// LIKE matching: "%" matches any run of characters (none included), "_"
// exactly one; there is no escape character. The match keeps one backtrack
// point (the last "%" seen and the value position it was tried at), so its
// work is bounded by the product of the two lengths.
#include "engine/expr/ExpressionEvaluator.h"
#include "engine/lang/Language.h"

namespace strata {

bool LikeMatch(const char* value, const char* pattern, const TEvaluationContext& context) {
  const auto compare_char = [&](char a, char b) {
    return LanguageCompareChar(context.LanguageId, context.SortId, static_cast<uint8_t>(a),
                               static_cast<uint8_t>(b));
  };
  const char* v = value;
  const char* p = pattern;
  const char* back_pattern = nullptr;  // the saved "%"
  const char* back_value = nullptr;    // the value position it was tried at
  const auto backtrack = [&] {
    if (!back_pattern) return false;
    p = back_pattern;
    v = back_value + 1;
    back_pattern = nullptr;
    return true;
  };
  for (;;) {
    if (LanguageCompareStr(context.LanguageId, context.SortId, p, "%", false) == 0) return true;
    if (*v == '\0' && *p != '\0') {
      if (!backtrack()) return false;
      continue;
    }
    if (*v == '\0' && *p == '\0') return true;
    const char c = *p;
    if (c == '%') {
      back_pattern = p;
      back_value = v;
      ++p;
      continue;
    }
    if (c == '_') {
      ++p;
      ++v;
      continue;
    }
    if (c != '\0' && compare_char(*v, c) == 0) {
      ++p;
      ++v;
      continue;
    }
    if (!backtrack()) return false;
  }
}

}  // namespace strata
