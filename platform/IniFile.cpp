/*
 * TIniFile keeps the file as a vector of lines without their line ends, plus a flag for a missing
 * final line end. Text rebuilds the file with LineEnd_ after each line. Every lookup rescans the
 * lines: SectionHeaders finds each header whose name matches ignoring ASCII case, SectionEnd runs
 * to the next header, and KeyOf parses the key lines in between. Duplicate sections are merged for
 * reading, and the first matching key line is the one that reads and writes see. Writes change
 * only Lines_ in memory; Save writes a temporary file and renames it over the original.
 */
#include "platform/IniFile.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace strata {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr char kCommentStart = ';';
constexpr char kSectionOpen = '[';
constexpr char kSectionClose = ']';
constexpr char kKeySeparator = '=';

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only ASCII letters fold, so any byte above 127 must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

bool HasLineBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

// The line with a byte order mark at the start of the file ignored.
std::string_view Content(std::string_view line, size_t index) {
  // The mark stays in Lines_[0] and Text writes it back; it is skipped only when the line's
  // meaning is read.
  if (index == 0 && line.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    line.remove_prefix(kUtf8Bom.size());
  }
  return line;
}

// "[name]": true and the trimmed name.
bool SectionNameOf(std::string_view line, size_t index, std::string_view& name) {
  // Blanks before '[' are allowed and anything after the first ']' is ignored, e.g. "  [ Main ] ;
  // note" gives "Main".
  const std::string_view s = TrimBlanks(Content(line, index));
  if (s.empty() || s.front() != kSectionOpen) return false;
  const size_t close = s.find(kSectionClose);
  if (close == std::string_view::npos) return false;
  name = TrimBlanks(s.substr(1, close - 1));
  return true;
}

// "key=value": true, the trimmed key and the value as written.
bool KeyOf(std::string_view line, size_t index, std::string_view& key, std::string_view& value) {
  const std::string_view s = Content(line, index);
  const std::string_view trimmed = TrimBlanks(s);
  // A line whose first non-blank character is ';' or '[' is never a key, even when it contains
  // '='.
  if (trimmed.empty() || trimmed.front() == kCommentStart || trimmed.front() == kSectionOpen) {
    return false;
  }
  // The first '=' splits the line, so "a=b=c" gives key "a" and value "b=c".
  const size_t eq = s.find(kKeySeparator);
  if (eq == std::string_view::npos) return false;
  key = TrimBlanks(s.substr(0, eq));
  if (key.empty()) return false;
  // The value keeps its blanks and quotes here; ProfileValue removes them only when the value is
  // read.
  value = s.substr(eq + 1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
  return true;
}

// Line breaks inside a value would split its line in two; they become blanks.
std::string OneLine(std::string_view value) {
  std::string out(value);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

bool ValidSectionName(std::string_view section) {
  const std::string_view s = TrimBlanks(section);
  // The s == section check rejects names with outer blanks. A ']' would end the header early when
  // the file is read back.
  return !s.empty() && s == section && !HasLineBreak(s) &&
         s.find(kSectionClose) == std::string_view::npos;
}

bool ValidKeyName(std::string_view key) {
  const std::string_view k = TrimBlanks(key);
  // An '=' would split the key, and a leading ';' or '[' would make the line read as a comment or
  // a header.
  return !k.empty() && k == key && !HasLineBreak(k) &&
         k.find(kKeySeparator) == std::string_view::npos && k.front() != kCommentStart &&
         k.front() != kSectionOpen;
}

// A value as the Windows profile functions return it: blanks around it
// trimmed, then one pair of matching surrounding quotes (" or ') stripped.
std::string_view ProfileValue(std::string_view value) {
  value = TrimBlanks(value);
  // Example: "  'abc'  " gives abc, while "\"abc'" keeps both quotes because they differ.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

bool ParseInt(std::string_view text, int& value) {
  std::string_view s = TrimBlanks(text);
  // from_chars accepts a leading '-' but not '+', so the '+' is dropped here.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  int v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Out-of-range numbers and trailing text such as "12abc" or "0x10" fail, and the caller then
  // returns its default.
  if (ec != std::errc() || ptr != s.data() + s.size()) return false;
  value = v;
  return true;
}

}  // namespace

TIniFile::TIniFile(std::string path, std::string line_end)
    : FileName_(std::move(path)), LineEnd_(std::move(line_end)) {
  // Load's result is not kept. Because Load clears the lines first, a failed load leaves no lines.
  Load();
}

bool TIniFile::Load() {
  Lines_.clear();
  MissingFinalLineEnd_ = false;
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(FileName_, ec);
  // A file that is not there is an empty INI.
  if (status.type() == std::filesystem::file_type::not_found) return true;
  // A status error other than not_found, or a directory, counts as a failed load.
  if (ec || std::filesystem::is_directory(status)) return false;
  std::ifstream in(FileName_, std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // bad() marks a read error; reaching the end of the file sets only eof and fail.
  if (in.bad()) return false;
  Parse(text);
  return true;
}

void TIniFile::Parse(std::string_view text) {
  size_t start = 0;
  // Lines split on '\n', with one '\r' before it dropped, so "a\r\nb" gives "a" and "b". A text
  // ending in '\n' gives no empty last line.
  while (start < text.size()) {
    const size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      std::string_view line = text.substr(start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      Lines_.emplace_back(line);
      // This records that the last line had no line end, so Text does not add one.
      MissingFinalLineEnd_ = true;
      return;
    }
    std::string_view line = text.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Lines_.emplace_back(line);
    start = lf + 1;
  }
}

bool TIniFile::Save() const {
  const std::string text = Text();
  // The temporary file sits beside the target, so the rename stays within one file system.
  const std::string temp = FileName_ + ".tmp~";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // flush pushes the buffered bytes to the file before the state check, so write errors show up
    // here.
    out.flush();
    if (!out) {
      out.close();
      std::remove(temp.c_str());
      return false;
    }
  }
  // On failure the original file is left untouched and the temporary file is removed.
  if (std::rename(temp.c_str(), FileName_.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

std::string TIniFile::Text() const {
  std::string out;
  for (size_t i = 0; i < Lines_.size(); ++i) {
    out.append(Lines_[i]);
    // Every line gets LineEnd_ except the last one when the loaded file lacked a final line end.
    // No lines give "".
    if (i + 1 < Lines_.size() || !MissingFinalLineEnd_) out.append(LineEnd_);
  }
  return out;
}

const std::string& TIniFile::FileName() const {
  return FileName_;
}

std::vector<size_t> TIniFile::SectionHeaders(std::string_view section) const {
  std::vector<size_t> headers;
  const std::string_view wanted = TrimBlanks(section);
  std::string_view name;
  for (size_t i = 0; i < Lines_.size(); ++i) {
    if (SectionNameOf(Lines_[i], i, name) && SameName(name, wanted)) headers.push_back(i);
  }
  return headers;
}

size_t TIniFile::SectionEnd(size_t header) const {
  std::string_view name;
  size_t i = header + 1;
  while (i < Lines_.size() && !SectionNameOf(Lines_[i], i, name)) ++i;
  return i;
}

std::vector<size_t> TIniFile::KeyLines(std::string_view section, std::string_view key) const {
  std::vector<size_t> lines;
  const std::string_view wanted = TrimBlanks(key);
  std::string_view k, v;
  // Duplicate sections are searched in file order, so the first header's keys come first.
  for (size_t header : SectionHeaders(section)) {
    const size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
      if (KeyOf(Lines_[i], i, k, v) && SameName(k, wanted)) lines.push_back(i);
    }
  }
  return lines;
}

size_t TIniFile::FindKeyLine(std::string_view section, std::string_view key) const {
  const std::vector<size_t> lines = KeyLines(section, key);
  return lines.empty() ? npos : lines.front();
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view def) const {
  const size_t line = FindKeyLine(section, key);
  if (line == npos) return std::string(def);
  std::string_view k, v;
  // The return value is ignored because KeyOf already matched this line in FindKeyLine.
  KeyOf(Lines_[line], line, k, v);
  return std::string(ProfileValue(v));
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
  const size_t line = FindKeyLine(section, key);
  if (line == npos) return def;
  std::string_view k, v;
  KeyOf(Lines_[line], line, k, v);
  int value = 0;
  // Example: "x= ' 42' " becomes " 42" after ProfileValue, and ParseInt trims it to 42. "x=forty"
  // gives def.
  return ParseInt(ProfileValue(v), value) ? value : def;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  // Any nonzero integer is true. Text that is not an integer gives def, so "true" reads as def.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // Names that cannot stand in a line of their own kind are not written.
  if (!ValidSectionName(TrimBlanks(section)) || !ValidKeyName(TrimBlanks(key))) return;
  const std::string new_value = OneLine(value);
  const size_t existing = FindKeyLine(section, key);
  if (existing != npos) {
    // Keep the key as written (case and blanks), replace what follows '='.
    std::string& line = Lines_[existing];
    // The line holds '=' because KeyOf matched it. Everything after the first '=' is replaced, so
    // "Key = old" becomes "Key =new".
    line.erase(line.find(kKeySeparator) + 1);
    line.append(new_value);
    return;
  }
  std::string line(TrimBlanks(key));
  line.push_back(kKeySeparator);
  line.append(new_value);
  const std::vector<size_t> headers = SectionHeaders(section);
  if (headers.empty()) {
    std::string header(1, kSectionOpen);
    header.append(TrimBlanks(section));
    header.push_back(kSectionClose);
    Lines_.push_back(std::move(header));
    Lines_.push_back(std::move(line));
    // The new key line is the last line, and clearing the flag gives it a line end.
    MissingFinalLineEnd_ = false;
    return;
  }
  // After the last key line of the section (or its header), so that blank
  // lines and comments leading into the next section stay in front of it.
  const size_t header = headers.front();
  const size_t end = SectionEnd(header);
  size_t insert_at = header + 1;
  std::string_view k, v;
  for (size_t i = header + 1; i < end; ++i) {
    // insert_at ends just past the last key line; in a section with no keys it stays right after
    // the header.
    if (KeyOf(Lines_[i], i, k, v)) insert_at = i + 1;
  }
  // Appending at the end makes the new line the last one; clearing the flag gives it a line end.
  if (insert_at == Lines_.size()) MissingFinalLineEnd_ = false;
  Lines_.insert(Lines_.begin() + static_cast<std::ptrdiff_t>(insert_at), std::move(line));
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  // to_string writes plain decimal with '-' for negatives, which ParseInt reads back.
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::SectionExists(std::string_view section) const {
  return !SectionHeaders(section).empty();
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return FindKeyLine(section, key) != npos;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> sections;
  std::string_view name;
  for (size_t i = 0; i < Lines_.size(); ++i) {
    if (!SectionNameOf(Lines_[i], i, name)) continue;
    bool seen = false;
    // Each name keeps its first spelling in file order; sections differing only in ASCII case
    // appear once.
    for (const std::string& s : sections) seen = seen || SameName(s, name);
    if (!seen) sections.emplace_back(name);
  }
  return sections;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  std::string_view k, v;
  for (size_t header : SectionHeaders(section)) {
    const size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
      if (!KeyOf(Lines_[i], i, k, v)) continue;
      bool seen = false;
      // Keys of duplicate sections are merged, and each keeps its first spelling.
      for (const std::string& s : keys) seen = seen || SameName(s, k);
      if (!seen) keys.emplace_back(k);
    }
  }
  return keys;
}

void TIniFile::EraseSection(std::string_view section) {
  const std::vector<size_t> headers = SectionHeaders(section);
  // From the last occurrence back, so earlier indices stay valid.
  for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
    const size_t end = SectionEnd(*it);
    // Erasing through the end makes an earlier line the last one; that line had a line end in the
    // file, so the flag is cleared.
    if (end == Lines_.size() && *it > 0) MissingFinalLineEnd_ = false;
    Lines_.erase(Lines_.begin() + static_cast<std::ptrdiff_t>(*it),
                 Lines_.begin() + static_cast<std::ptrdiff_t>(end));
  }
  // With no lines left there is no unterminated last line to remember.
  if (Lines_.empty()) MissingFinalLineEnd_ = false;
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  const std::vector<size_t> lines = KeyLines(section, key);
  // Going back to front keeps the indices still to be erased valid. Every copy of the key in every
  // matching section is removed.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    // Erasing the last line leaves a line that had a line end in the file as the new last one.
    if (*it + 1 == Lines_.size()) MissingFinalLineEnd_ = false;
    Lines_.erase(Lines_.begin() + static_cast<std::ptrdiff_t>(*it));
  }
}

}  // namespace strata
