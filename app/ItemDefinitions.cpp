#include "app/ItemDefinitions.h"

#include <algorithm>

namespace morvasync {

namespace {

char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Equal ignoring the case of A to Z only: other bytes of the code page
// compare as they are.
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiUpper(x) == AsciiUpper(y);
         });
}

}  // namespace

int32_t FindFid(strata::TStrataTable& definitions, int32_t zone, std::string_view item_name,
                std::string_view source_code) {
  for (definitions.First(); !definitions.GetEOF(); definitions.Next()) {
    if (definitions.FieldByName("ZID").AsInteger() != zone) continue;
    if (!SameIgnoringAsciiCase(definitions.FieldByName("NAME").AsString(), item_name)) continue;
    if (!SameIgnoringAsciiCase(definitions.FieldByName("SOURCE").AsString(), source_code)) {
      continue;
    }
    return definitions.FieldByName("FID").AsInteger();
  }
  return 0;
}

}  // namespace morvasync
