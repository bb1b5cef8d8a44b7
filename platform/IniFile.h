// A small reader and writer of Windows-style INI files.
//
// The file is kept as a list of lines exactly as read, so that comments,
// blank lines, unknown lines and the order of sections and keys survive a
// rewrite unchanged. Section and key names are matched without regard to
// ASCII case. A value is the text after the first '=' of its line; it is
// read as the Windows profile functions read it (blanks around it trimmed,
// then one pair of matching surrounding quotes, " or ', stripped) and written
// exactly as given. Blanks around the key name are ignored when matching. Lines ending in
// CR LF or in LF are both read; Save writes every line with the line end
// given to the constructor (CR LF by default).
//
// Invariants: every line of Lines_ is stored without its line end; a key
// line belongs to the nearest section header above it (key lines before the
// first header belong to no section and are kept but never matched). Several
// sections of one name act as one section: reads take the first occurrence
// of a key. New keys go after the last key line of the first such section,
// new sections at the end of the file. Lines starting with ';' are comments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace strata {

class TIniFile {
 public:
  // Reads the file when it exists; a missing file is an empty INI. Save
  // ends every line with line_end.
  explicit TIniFile(std::string path, std::string line_end = "\r\n");

  // Reads the file again, dropping any unsaved change. A missing file gives
  // an empty INI and true; false when the file exists but cannot be read.
  bool Load();
  // Writes the whole file (through a temporary file renamed over it, so a
  // failed write leaves the old file intact); false on I/O failure.
  bool Save() const;

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def) const;
  int ReadInteger(std::string_view section, std::string_view key, int def) const;  // invalid -> def
  bool ReadBool(std::string_view section, std::string_view key,
                bool def) const;  // "0" false, other integers true

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteBool(std::string_view section, std::string_view key, bool value);  // writes 1 / 0

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  std::vector<std::string> ReadSections() const;
  std::vector<std::string> ReadSection(std::string_view section) const;  // key names

  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);

  std::string Text() const;  // the file text as Save would write it
  const std::string& FileName() const;

 private:
  static constexpr size_t npos = static_cast<size_t>(-1);

  void Parse(std::string_view text);
  // Indices of the header lines of every section of that name, in file order.
  std::vector<size_t> SectionHeaders(std::string_view section) const;
  // One past the last line of the section whose header is at that index.
  size_t SectionEnd(size_t header) const;
  // Index of the first line of that key in the section, or npos.
  size_t FindKeyLine(std::string_view section, std::string_view key) const;
  // Lines where the key stands in the section, in file order.
  std::vector<size_t> KeyLines(std::string_view section, std::string_view key) const;

  std::string FileName_;
  std::string LineEnd_;
  std::vector<std::string> Lines_;
  // The file read had no line end after its last line; kept that way until
  // a line is added at the end.
  bool MissingFinalLineEnd_ = false;
};

}  // namespace strata
