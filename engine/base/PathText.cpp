/*
 * Trims, compares and joins the text of directory paths and table file names. Comparison folds
 * only ASCII letters, and trimming treats every byte up to the space as blank. The path builders
 * trim their input first and then add a delimiter, a base path or an extension.
 */
#include "engine/base/PathText.h"

#include <algorithm>

namespace strata {

namespace {

// The unsigned cast keeps bytes above 127 from counting as blanks where char is signed.
bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

// Only a to z are folded, so other bytes must match exactly.
char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string TrimBlanks(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiUpper(x) == AsciiUpper(y);
         });
}

// The length test also keeps substr from being given a suffix longer than the text.
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         SameTextIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

std::string WithTrailingDelimiter(std::string_view path) {
  std::string result = TrimBlanks(path);
  if (!result.empty() && result.back() != kPathDelimiter) result += kPathDelimiter;
  return result;
}

std::string NormaliseDirectoryPath(std::string_view path, std::string_view base) {
  std::string result = WithTrailingDelimiter(path);
  // For example, "data" with base "/srv/" gives "/srv/data/", while "/x" stays "/x/".
  if (!result.empty() && result.front() != kPathDelimiter) result.insert(0, base);
  return result;
}

std::string TableDataFileName(std::string_view directory_path, std::string_view table_name) {
  std::string name = TrimBlanks(table_name);
  // "orders.dat" is kept as it is, and "orders" becomes "orders.DAT".
  if (!EndsWithIgnoringCase(name, kDataFileExtension)) name += kDataFileExtension;
  return std::string(directory_path) + name;
}

std::string TableFileName(std::string_view directory_path, std::string_view table_name,
                          std::string_view extension) {
  std::string base = TrimBlanks(table_name);
  // Only the first matching extension is stripped, once. So "T.IDX.DAT" with ".BLB" gives
  // "T.IDX.BLB".
  for (std::string_view known : {kDataFileExtension, kIndexFileExtension, kBlobFileExtension}) {
    if (EndsWithIgnoringCase(base, known)) {
      base.resize(base.size() - known.size());
      break;
    }
  }
  return std::string(directory_path) + base + std::string(extension);
}

}  // namespace strata
