// A small reader and writer of Windows-style INI files.
//
// The file is kept as a list of lines exactly as read, so that comments,
// blank lines, unknown lines and the order of sections and keys survive a
// rewrite unchanged. Section and key names are matched without regard to
// ASCII case. A value is the text after the first '=' of its line, kept as
// is; blanks around the key name are ignored when matching. Lines ending in
// CR LF or in LF are both read; Save writes every line with the line end
// given to the constructor (CR LF by default).
//
// Invariants: every line of Lines_ is stored without its line end; a key
// line always belongs to the nearest section header above it (key lines
// before the first header belong to no section and are kept but never
// matched); new keys go after the last key line of their section, new
// sections at the end of the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace strata {

class TIniFile {
 public:
  explicit TIniFile(
      std::string path);  // reads the file when it exists; a missing file is an empty INI
  TIniFile(std::string path, std::string line_end);

  // Reads the file again, dropping any unsaved change. A missing file gives
  // an empty INI and true; false when the file exists but cannot be read.
  bool Load();
  // Writes the whole file; false on I/O failure.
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
  struct TLineRange {
    size_t First = 0;  // index of the section header line
    size_t End = 0;    // one past the section's last line
    bool Found = false;
  };

  void Parse(std::string_view text);
  TLineRange FindSection(std::string_view section) const;
  // Index of the key's line within the section, or npos.
  size_t FindKey(const TLineRange& range, std::string_view key) const;

  std::string FileName_;
  std::string LineEnd_;
  std::vector<std::string> Lines_;
};

}  // namespace strata
