// INI files: byte-exact rewrites, case-insensitive lookup, order of sections
// and keys, both line ends on input, missing and unwritable files.

#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace strata {
namespace {

namespace fs = std::filesystem;
using strata_test::ReadFile;

// Each test gets its own temporary folder, and SetUp stops the test if the folder could not be
// made, so no test touches files outside it.
class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.Created()); }

  std::string PathOf(const std::string& name) const { return folder_ / name; }

  // Writes the bytes unchanged and returns the path, so that a test can pass the result straight
  // to a TIniFile.
  std::string WriteFile(const std::string& name, const std::string& bytes) const {
    const std::string path = PathOf(name);
    strata_test::WriteFile(path, bytes);
    return path;
  }

  strata_test::TTempFolder folder_{"inifile_test_"};
};

// The sample holds the awkward cases together: a UTF-8 byte order mark before a comment, a key
// before any section, blanks around a key and its value, an '=' inside a value, a blank line, a
// section name with blanks inside its brackets, a line without '=', and an empty value, all ending
// in CRLF.
const std::string kSample =
    "\xEF\xBB\xBF; MorvaSync settings\r\n"
    "orphan=before any section\r\n"
    "[SOURCE]\r\n"
    "Path=/data/projects/North Field\r\n"
    "  Name  =  spaced value  \r\n"
    "Filter=WSN = 5 AND ZID>=3\r\n"
    "\r\n"
    "; options follow\r\n"
    "[ Options ]\r\n"
    "ReportOnly=1\r\n"
    "this line is not a key\r\n"
    "Count=42\r\n"
    "[TARGET]\r\n"
    "Path=\r\n";

// Text() must already equal the loaded bytes before Save, including the byte order mark, comments,
// padding and the line that is not a key.
TEST_F(IniFileTest, RewritesUnchangedFileByteForByte) {
  const std::string path = WriteFile("a.ini", kSample);
  TIniFile ini(path);
  EXPECT_EQ(ini.FileName(), path);
  EXPECT_EQ(ini.Text(), kSample);
  ASSERT_TRUE(ini.Save());
  EXPECT_EQ(ReadFile(path), kSample);
}

TEST_F(IniFileTest, ChangingOneValueChangesOnlyThatLine) {
  const std::string path = WriteFile("a.ini", kSample);
  TIniFile ini(path);
  ini.WriteString("options", "count", "43");
  std::string expected = kSample;
  // "Count=42" is 8 characters, so only that text changes and every other byte of the sample stays
  // as loaded.
  expected.replace(expected.find("Count=42"), 8, "Count=43");
  EXPECT_EQ(ini.Text(), expected);
  ASSERT_TRUE(ini.Save());
  EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(IniFileTest, ReadsValuesWithCaseInsensitiveNames) {
  TIniFile ini(WriteFile("a.ini", kSample));
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  // Lookups ignore letter case, "[ Options ]" is found as OPTIONS, blanks around names and values
  // are trimmed, and only the first '=' splits a line, so Filter keeps "WSN = 5 AND ZID>=3".
  const Case cases[] = {
      {"SOURCE", "Path", "/data/projects/North Field"},
      {"source", "PATH", "/data/projects/North Field"},
      {"Source", "name", "spaced value"},
      {"SOURCE", "Filter", "WSN = 5 AND ZID>=3"},
      {"OPTIONS", "ReportOnly", "1"},
      {"options", "count", "42"},
      {"TARGET", "Path", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_TRUE(ini.ValueExists(c.section, c.key));
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.value);
  }
  // Comments, lines without '=', keys before any section and unknown names
  // are not values.
  EXPECT_EQ(ini.ReadString("SOURCE", "; options follow", "<default>"), "<default>");
  EXPECT_FALSE(ini.ValueExists("OPTIONS", "this line is not a key"));
  // "orphan" comes before any section header, so not even an empty section name reaches it.
  EXPECT_FALSE(ini.ValueExists("", "orphan"));
  EXPECT_FALSE(ini.ValueExists("TARGET", "Name"));
  EXPECT_FALSE(ini.ValueExists("NOPE", "Path"));
  EXPECT_EQ(ini.ReadString("NOPE", "Path", "fallback"), "fallback");
}

TEST_F(IniFileTest, ListsSectionsAndKeysInFileOrder) {
  TIniFile ini(WriteFile("a.ini", kSample));
  // Section names come back trimmed and spelled as in the file ("Options", not " Options "), in
  // their order of appearance.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"SOURCE", "Options", "TARGET"}));
  EXPECT_EQ(ini.ReadSection("source"), (std::vector<std::string>{"Path", "Name", "Filter"}));
  EXPECT_EQ(ini.ReadSection("OPTIONS"), (std::vector<std::string>{"ReportOnly", "Count"}));
  EXPECT_TRUE(ini.ReadSection("NOPE").empty());
  EXPECT_TRUE(ini.SectionExists("options"));
  EXPECT_FALSE(ini.SectionExists("OPT"));
}

TEST_F(IniFileTest, AppendsNewKeysToTheirSectionAndNewSectionsAtTheEnd) {
  TIniFile ini(
      WriteFile("a.ini", "[SOURCE]\r\nPath=x\r\n\r\n; target side\r\n[TARGET]\r\nPath=y\r\n"));
  // A new key goes right after the last key of its section, before the blank line and comment that
  // follow, and a new section goes at the end; WriteBool writes 1 or 0.
  ini.WriteString("source", "Name", "North");
  ini.WriteInteger("NEW", "Count", -7);
  ini.WriteBool("NEW", "Flag", true);
  ini.WriteBool("NEW", "Off", false);
  ini.WriteString("TARGET", "Name", "South");
  EXPECT_EQ(ini.Text(),
            "[SOURCE]\r\nPath=x\r\nName=North\r\n\r\n; target side\r\n"
            "[TARGET]\r\nPath=y\r\nName=South\r\n"
            "[NEW]\r\nCount=-7\r\nFlag=1\r\nOff=0\r\n");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"SOURCE", "TARGET", "NEW"}));
}

TEST_F(IniFileTest, UpdatingKeepsTheKeyAsWritten) {
  TIniFile ini(WriteFile("a.ini", "[S]\r\n  MyKey =old\r\n"));
  // The existing line keeps its indent and the key as written, and only the text after the first
  // '=' is replaced; reading back trims the trailing blank.
  ini.WriteString("s", "MYKEY", "new = value ");
  EXPECT_EQ(ini.Text(), "[S]\r\n  MyKey =new = value \r\n");
  EXPECT_EQ(ini.ReadString("S", "mykey", ""), "new = value");
}

// Reads trim blanks and tabs first, then remove one matching pair of outer double or single quotes
// and keep the blanks inside them; a lone quote, mismatched quotes or an unclosed quote stay as
// they are, and "twoPairs" loses only one pair.
TEST_F(IniFileTest, ReadsValuesAsTheWindowsProfileFunctionsDo) {
  TIniFile ini(WriteFile("a.ini",
                         "[S]\r\n"
                         "blanks= \tGulf \t\r\n"
                         "spaced = Gulf Coast \r\n"
                         "double=\"Gulf\"\r\n"
                         "single='Gulf'\r\n"
                         "quotedBlanks= \" Gulf \" \r\n"
                         "twoPairs=\"\"Gulf\"\"\r\n"
                         "mismatched=\"Gulf'\r\n"
                         "openOnly=\"Gulf\r\n"
                         "inner=Gulf \"North\" Field\r\n"
                         "lone=\"\r\n"
                         "empty=\"\"\r\n"
                         "number= \"12\" \r\n"));
  const struct {
    const char* Key;
    const char* Value;
  } cases[] = {
      {"blanks", "Gulf"},
      {"spaced", "Gulf Coast"},
      {"double", "Gulf"},
      {"single", "Gulf"},
      {"quotedBlanks", " Gulf "},
      {"twoPairs", "\"Gulf\""},
      {"mismatched", "\"Gulf'"},
      {"openOnly", "\"Gulf"},
      {"inner", "Gulf \"North\" Field"},
      {"lone", "\""},
      {"empty", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ini.ReadString("S", c.Key, "<default>"), c.Value) << c.Key;
  EXPECT_EQ(ini.ReadInteger("S", "number", 0), 12);
  // Writing stores the value exactly as given.
  ini.WriteString("S", "blanks", " \"kept\" ");
  EXPECT_NE(ini.Text().find("blanks= \"kept\" \r\n"), std::string::npos);
}

TEST_F(IniFileTest, ReadsLfAndCrLfLinesAlike) {
  const std::string lf = "[S]\nA=1\nB=two words\n";
  const std::string crlf = "[S]\r\nA=1\r\nB=two words\r\n";
  const std::string mixed = "[S]\nA=1\r\nB=two words\n";
  // All three inputs come back with CRLF, the default line end; the second constructor argument of
  // unix_ini selects LF instead.
  for (const std::string& text : {lf, crlf, mixed}) {
    TIniFile ini(WriteFile("a.ini", text));
    EXPECT_EQ(ini.ReadInteger("S", "A", 0), 1);
    EXPECT_EQ(ini.ReadString("S", "B", ""), "two words");
    // Written back with the line end the INI was made with.
    EXPECT_EQ(ini.Text(), crlf);
  }
  TIniFile unix_ini(WriteFile("b.ini", lf), "\n");
  EXPECT_EQ(unix_ini.Text(), lf);
}

TEST_F(IniFileTest, KeepsAMissingFinalLineEndUntilALineIsAdded) {
  const std::string path = WriteFile("a.ini", "[S]\r\nA=1");
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("S", "A", ""), "1");
  EXPECT_EQ(ini.Text(), "[S]\r\nA=1");
  ini.WriteString("S", "A", "2");
  EXPECT_EQ(ini.Text(), "[S]\r\nA=2");
  // Appending a line first ends the old last line, and then the new line gets its own line end.
  ini.WriteString("S", "B", "3");
  EXPECT_EQ(ini.Text(), "[S]\r\nA=2\r\nB=3\r\n");
}

// A missing file loads as success with no text, reads give their defaults, and nothing exists on
// disk until Save.
TEST_F(IniFileTest, MissingFileIsAnEmptyIniThatSaveCreates) {
  const std::string path = PathOf("missing.ini");
  TIniFile ini(path);
  EXPECT_TRUE(ini.Load());
  EXPECT_EQ(ini.Text(), "");
  EXPECT_TRUE(ini.ReadSections().empty());
  EXPECT_EQ(ini.ReadString("SOURCE", "Path", "def"), "def");
  EXPECT_EQ(ini.ReadInteger("SOURCE", "Count", 5), 5);
  EXPECT_TRUE(ini.ReadBool("SOURCE", "Flag", true));
  EXPECT_FALSE(fs::exists(path));
  ini.WriteString("SOURCE", "Path", "/p");
  ASSERT_TRUE(ini.Save());
  EXPECT_EQ(ReadFile(path), "[SOURCE]\r\nPath=/p\r\n");
  TIniFile again(path);
  EXPECT_EQ(again.ReadString("source", "path", ""), "/p");
}

TEST_F(IniFileTest, ReadsIntegersAndBooleans) {
  TIniFile ini(WriteFile("a.ini",
                         "[N]\r\nplain=12\r\nneg= -5 \r\nplus=+3\r\nword=abc\r\nempty=\r\n"
                         "big=99999999999\r\nfrac=1.5\r\nzero=0\r\ntwo=2\r\nmix=12abc\r\n"));
  struct Case {
    const char* key;
    int integer;   // with default 77
    bool boolean;  // with default true
  };
  // Only an optional sign and digits, with blanks around them, count as an integer; overflow,
  // fractions, words, empty values and trailing letters all give the default 77. ReadBool follows
  // the number: 0 is false, any other number true, and anything else the default.
  const Case cases[] = {
      {"plain", 12, true}, {"neg", -5, true}, {"plus", 3, true},    {"word", 77, true},
      {"empty", 77, true}, {"big", 77, true}, {"frac", 77, true},   {"zero", 0, false},
      {"two", 2, true},    {"mix", 77, true}, {"absent", 77, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ini.ReadInteger("N", c.key, 77), c.integer);
    EXPECT_EQ(ini.ReadBool("N", c.key, true), c.boolean);
  }
  // With false as the default, a non-numeric value reads as false, which shows the default decides
  // and not the text.
  EXPECT_FALSE(ini.ReadBool("N", "word", false));
}

TEST_F(IniFileTest, ErasesSectionsAndDeletesKeys) {
  // "[A]" and "[a]" name the same section, so reads see both blocks: the first x wins, w comes
  // from the second block, and keys are listed once.
  TIniFile ini(WriteFile("a.ini", "[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n[a]\r\nx=4\r\nw=5\r\n"));
  // Sections of one name act as one: the first x wins, keys are listed once.
  EXPECT_EQ(ini.ReadString("A", "x", ""), "1");
  EXPECT_EQ(ini.ReadString("A", "w", ""), "5");
  EXPECT_EQ(ini.ReadSection("A"), (std::vector<std::string>{"x", "y", "w"}));
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"A", "B"}));
  // DeleteKey removes x from every block of the section, so both "x=1" and "x=4" go.
  ini.DeleteKey("a", "X");
  EXPECT_FALSE(ini.ValueExists("A", "x"));
  EXPECT_EQ(ini.Text(), "[A]\r\ny=2\r\n[B]\r\nz=3\r\n[a]\r\nw=5\r\n");
  ini.DeleteKey("A", "absent");
  // EraseSection drops every block of that name, headers included; an unknown key or section
  // leaves the text unchanged.
  ini.EraseSection("A");
  EXPECT_FALSE(ini.SectionExists("a"));
  EXPECT_EQ(ini.Text(), "[B]\r\nz=3\r\n");
  ini.EraseSection("nope");
  EXPECT_EQ(ini.Text(), "[B]\r\nz=3\r\n");
}

TEST_F(IniFileTest, ValuesCannotBreakTheFileApart) {
  TIniFile ini(PathOf("a.ini"));
  // Each CR and each LF in a value becomes one blank, so "\r\n" turns into two blanks and no new
  // section can appear.
  ini.WriteString("S", "Note", "line one\r\n[EVIL]\r\nPath=x");
  EXPECT_FALSE(ini.SectionExists("EVIL"));
  EXPECT_EQ(ini.ReadString("S", "Note", ""), "line one  [EVIL]  Path=x");
  // Names that cannot stand in their lines are not written.
  ini.WriteString("S", "a=b", "1");
  ini.WriteString("S", "", "1");
  ini.WriteString("S", "; c", "1");
  ini.WriteString("bad]name", "k", "1");
  ini.WriteString("bad\nname", "k", "1");
  EXPECT_EQ(ini.Text(), "[S]\r\nNote=line one  [EVIL]  Path=x\r\n");
}

TEST_F(IniFileTest, LoadReloadsFromDisk) {
  const std::string path = WriteFile("a.ini", "[S]\r\nA=1\r\n");
  TIniFile ini(path);
  // Load drops this unsaved change and reads the file again from disk.
  ini.WriteString("S", "A", "unsaved");
  WriteFile("a.ini", "[S]\r\nA=2\r\n");
  EXPECT_TRUE(ini.Load());
  EXPECT_EQ(ini.ReadString("S", "A", ""), "2");
}

TEST_F(IniFileTest, ReportsIoFailures) {
  // Save does not create missing folders, so it fails here.
  TIniFile in_missing_dir(PathOf("no/such/dir/a.ini"));
  in_missing_dir.WriteString("S", "A", "1");
  EXPECT_FALSE(in_missing_dir.Save());

  // A directory at the path makes both Load and Save fail and leaves the directory where it is;
  // the count of one folder entry below shows that no stray file is left next to it.
  fs::create_directory(PathOf("sub.ini"));
  TIniFile directory(PathOf("sub.ini"));
  EXPECT_FALSE(directory.Load());
  EXPECT_FALSE(directory.Save());
  EXPECT_TRUE(fs::is_directory(PathOf("sub.ini")));
  // A failed save leaves nothing behind beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.Path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace strata
