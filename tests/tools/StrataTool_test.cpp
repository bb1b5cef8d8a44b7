// strata-tool's command line: usage errors and help, create (accepted and
// refused schemas), info on created tables, table names in any letter case,
// passwords of encrypted tables, dump and count through filters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/base/EngineError.h"
#include "tests/tools/ToolTestTable.h"
#include "tools/lib/CodePageText.h"
#include "tools/lib/TablePath.h"

namespace strata::tool {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::RunTool;
using testing::TTempDir;

// Counts the directory's direct entries of any kind, without descending into subdirectories.
size_t FileCount(const std::string& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++n;
  return n;
}

// The table paths never need to exist: each line fails on its arguments before a table is opened,
// with exit status kExitUsage, the reason and the usage text on stderr, and nothing on stdout.
TEST(StrataToolUsage, WrongUsageExitsWithTwoAndSaysWhy) {
  struct TCase {
    std::vector<std::string> Args;
    std::string Message;
  };
  const TCase cases[] = {
      {{}, "a command is required"},
      {{"frobnicate", "db/well"}, "unknown command \"frobnicate\""},
      {{"info"}, "TABLE is required"},
      {{"info", "db/well", "db/uwi"}, "unexpected argument \"db/uwi\""},
      {{"info", "db/well", "--bogus"}, "unknown option \"--bogus\""},
      {{"verify", "db/well", "-x"}, "unknown option \"-x\""},
      {{"verify", "db/well", "--natural"}, "unknown option \"--natural\""},
      {{"info", "db/well", "--password"}, "--password needs a value"},
      {{"verify", "db/well", "--password", "a", "--password=b"}, "--password given twice"},
      {{"dump", "db/well", "--natural=yes"}, "--natural takes no value"},
      {{"create", "db/well"}, "--schema is required"},
      {{"dump", "db/well", "--index", "ByName", "--natural"}, "exclude each other"},
      {{"dump", "db/well", "--format", "xml"}, "--format must be jsonl or csv"},
      {{"load", "db/well"}, "FILE.jsonl is required"},
      {{"apply", "db/well", "a.jsonl", "b.jsonl"}, "unexpected argument \"b.jsonl\""},
      {{"info", "db/"}, "names no table"},
      {{"info", "db/.DAT"}, "names no table"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    const testing::TToolRun run = RunTool(c.Args);
    EXPECT_EQ(kExitUsage, run.Status);
    EXPECT_THAT(run.Err, HasSubstr(c.Message));
    EXPECT_THAT(run.Err, HasSubstr("Usage: strata-tool"));
    EXPECT_EQ("", run.Out);
  }
}

TEST(StrataToolUsage, HelpOnEveryCommand) {
  const testing::TToolRun top = RunTool({"--help"});
  EXPECT_EQ(kExitOk, top.Status);
  for (const char* command : {"info", "dump", "count", "verify", "create", "load", "apply"}) {
    SCOPED_TRACE(command);
    // The top-level help lists each command with two spaces before and after it.
    EXPECT_THAT(top.Out, HasSubstr(std::string("  ") + command + "  "));
    // --help wins over anything else on the line, even missing arguments.
    const testing::TToolRun run = RunTool({command, "--help"});
    EXPECT_EQ(kExitOk, run.Status);
    EXPECT_THAT(run.Out, HasSubstr(std::string("Usage: strata-tool ") + command + " TABLE"));
    EXPECT_EQ("", run.Err);
  }
  EXPECT_THAT(RunTool({"dump", "--help"}).Out, HasSubstr("--with-recno"));
  // -h is accepted like --help.
  EXPECT_THAT(RunTool({"create", "-h"}).Out, HasSubstr("--schema FILE.json"));
}

TEST(StrataToolUsage, TablePathsSplitIntoFolderAndName) {
  struct TCase {
    const char* Argument;
    const char* Directory;
    const char* Name;
  };
  // A trailing data-file extension in any case is dropped once ("well.dat.DAT" keeps "well.dat"),
  // surrounding spaces are trimmed, a bare name lies in ".", and "/uwi" lies in "/".
  const TCase cases[] = {
      {"db/well", "db", "well"},
      {"db/WELL.DAT", "db", "WELL"},
      {"db/Well.dat", "db", "Well"},
      {"well", ".", "well"},
      {"/data/db/uwi.Dat", "/data/db", "uwi"},
      {"/uwi", "/", "uwi"},
      {" db/well ", "db", "well"},
      {"db/well.dat.DAT", "db", "well.dat"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Argument);
    TTablePath path;
    ASSERT_TRUE(ResolveTablePath(c.Argument, path));
    EXPECT_EQ(c.Directory, path.Directory);
    EXPECT_EQ(c.Name, path.TableName);
  }
}

TEST(StrataToolUsage, CodePageTextsRoundTripThroughUtf8) {
  // The comment below names the code page this converter is expected to use.
  const TCodePageText ansi(0, 0);
  // Windows-1252: the euro sign and the dash live in 0x80..0x9F.
  EXPECT_EQ(
      "Gr\xC3\xB6\xC3\x9F"
      "e \xE2\x82\xAC \xE2\x80\x93",
      ansi.ToUtf8("Gr\xF6\xDF"
                  "e \x80 \x96"));
  std::string back;
  ASSERT_TRUE(
      ansi.FromUtf8("Gr\xC3\xB6\xC3\x9F"
                    "e \xE2\x82\xAC \xE2\x80\x93",
                    back));
  EXPECT_EQ(
      "Gr\xF6\xDF"
      "e \x80 \x96",
      back);
  // Each failing conversion must leave the output string as it was.
  back = "unchanged";
  EXPECT_FALSE(ansi.FromUtf8("\xE5\x90\x8D", back));  // a character 1252 lacks
  EXPECT_FALSE(ansi.FromUtf8("\xC3", back));          // cut sequence
  EXPECT_FALSE(ansi.FromUtf8("\xFF", back));          // no lead byte
  EXPECT_EQ("unchanged", back);
}

class StrataToolTable : public ::testing::Test {
 protected:
  // Each schema goes to a new numbered file in a directory of its own, so dir_ holds only table
  // files and FileCount(dir_) can prove that a refused create left nothing.
  std::string Schema(const std::string& text) {
    const std::string path = schemas_ / ("schema" + std::to_string(++schema_count_) + ".json");
    testing::WriteText(path, text);
    return path;
  }
  testing::TToolRun Create(const std::string& table, const std::string& schema_text) {
    return RunTool({"create", dir_ / table, "--schema", Schema(schema_text)});
  }
  nlohmann::json Info(const std::string& table, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"info", dir_ / table};
    args.insert(args.end(), extra.begin(), extra.end());
    const testing::TToolRun run = RunTool(args);
    EXPECT_EQ(kExitOk, run.Status) << run.Err;
    // A failed info returns a null JSON value instead of parsing empty output; the status check
    // above already reports the failure.
    return run.Status == kExitOk ? nlohmann::json::parse(run.Out) : nlohmann::json();
  }

  TTempDir dir_;
  TTempDir schemas_;
  int schema_count_ = 0;
};

TEST_F(StrataToolTable, RefusedSchemasCreateNothing) {
  struct TCase {
    const char* Name;
    std::string Schema;
    std::string Message;
  };
  const std::string ok_field = R"({"name": "ID", "type": "integer"})";
  // Builds a schema from the fields array text plus any further members given after it.
  const auto with_fields = [](const std::string& fields, const std::string& rest = "") {
    return R"({"fields": [)" + fields + "]" + rest + "}";
  };
  const TCase cases[] = {
      // Refused by the engine: its code and message.
      {"no fields", with_fields(""),
       "Strata Engine Error # 9492 Maximum or minimum limits on number of fields, "
       "auto-increment field value, or field size exceeded in the table 'T1'"},
      {"duplicate field", with_fields(ok_field + "," + R"({"name": "id", "type": "word"})"),
       "Strata Engine Error # 10038 Invalid or duplicate field name 'id' specified for the "
       "table 'T1'"},
      {"bad field name", with_fields(R"({"name": "1ST", "type": "integer"})"),
       "Strata Engine Error # 10038"},
      {"string without size", with_fields(R"({"name": "S", "type": "string"})"),
       "Strata Engine Error # 10000 Invalid field definition specified for the field 'S' in "
       "the table 'T1'"},
      {"string too long", with_fields(R"({"name": "S", "type": "string", "size": 251})"),
       "Strata Engine Error # 10000"},
      {"decimals on a float", with_fields(R"({"name": "F", "type": "float", "decimals": 2})"),
       "Strata Engine Error # 10000"},
      {"bad default", with_fields(R"({"name": "D", "type": "date", "default": "31.02.2020"})"),
       "Strata Engine Error # 10006 Invalid default, min or max validity check, or expression "
       "specified for the field 'D' in the table 'T1'"},
      {"index on a memo",
       with_fields(ok_field + R"(, {"name": "M", "type": "memo"})",
                   R"(, "indexes": [{"name": "ByM", "fields": ["M"]}])"),
       "Strata Engine Error # 12292 Invalid field 'M' specified for the index 'ByM' in the "
       "table 'T1'"},
      {"key on a missing field", with_fields(ok_field, R"(, "primaryKey": ["NOPE"])"),
       "Strata Engine Error # 12292"},
      {"index without name", with_fields(ok_field, R"(, "indexes": [{"fields": ["ID"]}])"),
       "Strata Engine Error # 10010"},
      {"same index twice", with_fields(ok_field, R"(, "indexes": [{"name": "X", "fields": ["ID"]},
                                              {"name": "x", "fields": ["ID"]}])"),
       "Strata Engine Error # 10027 The secondary index 'x' already exists for the table 'T1'"},
      {"descending flags miscounted",
       with_fields(ok_field, R"(, "indexes": [{"name": "X", "fields": ["ID"],
                                               "descending": [true, false]}])"),
       "\"descending\" must be"},
      {"tiny BLOB blocks", with_fields(ok_field, R"(, "blobBlockSize": 32)"),
       "Strata Engine Error # 9498"},
      {"password too long", with_fields(ok_field, R"(, "password": "0123456789abcdef")"),
       "Strata Engine Error # 10015 Password provided for the table 'T1' is invalid"},
      {"empty password", with_fields(ok_field, R"(, "password": "  ")"),
       "Strata Engine Error # 10015"},
      // Refused before the engine sees it: the schema's form.
      {"unknown type", with_fields(R"({"name": "T", "type": "text"})"), "unknown type \"text\""},
      {"misspelt key", R"({"feilds": []})", "unknown key \"feilds\""},
      {"misspelt field key", with_fields(R"({"name": "T", "type": "word", "reqired": true})"),
       "unknown key \"reqired\""},
      {"not JSON", "{\"fields\": [", "not valid JSON"},
      {"size as text", with_fields(R"({"name": "S", "type": "string", "size": "20"})"),
       "\"size\" must be an integer"},
      {"char case", with_fields(R"({"name": "S", "type": "string", "size": 4,
                                    "charCase": "title"})"),
       "\"charCase\" must be"},
      {"compression", with_fields(ok_field, R"(, "indexes": [{"name": "X", "fields": ["ID"],
                                                              "compression": "zip"}])"),
       "\"compression\" must be"},
      {"language out of range", with_fields(ok_field, R"(, "languageId": 70000)"),
       "\"languageId\" is out of range"},
      {"name outside the code page", with_fields(R"({"name": "\u540d", "type": "word"})"),
       "code page lacks"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const testing::TToolRun run = Create("T1", c.Schema);
    EXPECT_EQ(kExitFailure, run.Status);
    EXPECT_THAT(run.Err, HasSubstr(c.Message));
    EXPECT_THAT(run.Err, HasSubstr("strata-tool create: "));
    EXPECT_EQ("", run.Out);
    // A refused create leaves no file at all, not even an empty data file.
    EXPECT_EQ(0u, FileCount(dir_.Path()));
  }
  // A schema file that cannot be read also creates nothing.
  const testing::TToolRun missing =
      RunTool({"create", dir_ / "T1", "--schema", schemas_ / "absent.json"});
  EXPECT_EQ(kExitFailure, missing.Status);
  EXPECT_THAT(missing.Err, HasSubstr("cannot be read"));
  EXPECT_EQ(0u, FileCount(dir_.Path()));
}

TEST_F(StrataToolTable, ExistingTableIsLeftAsItWas) {
  ASSERT_EQ(kExitOk, Create("WELL", testing::kWellSchema).Status);
  const std::vector<uint8_t> before = testing::ReadBytes(dir_ / "WELL.DAT");
  // Another letter case names the same table.
  const testing::TToolRun run = Create("well", R"({"fields": [{"name": "X", "type": "word"}]})");
  EXPECT_EQ(kExitFailure, run.Status);
  EXPECT_THAT(run.Err, HasSubstr("Strata Engine Error # 13060"));
  EXPECT_EQ(before, testing::ReadBytes(dir_ / "WELL.DAT"));
  // Still only the three files of the first table.
  EXPECT_EQ(3u, FileCount(dir_.Path()));
}

TEST_F(StrataToolTable, InfoDescribesACreatedTable) {
  const testing::TToolRun created = Create("WELL", testing::kWellSchema);
  ASSERT_EQ(kExitOk, created.Status) << created.Err;
  EXPECT_THAT(created.Out, HasSubstr("Created table WELL"));

  nlohmann::json info = Info("WELL");
  EXPECT_EQ("WELL", info["table"]);
  EXPECT_EQ(5, info["FormatVersion"]);
  EXPECT_EQ(1, info["ChangeCount"]);
  EXPECT_EQ(1, info["NextRecordNumber"]);
  EXPECT_EQ(0, info["LiveRecordCount"]);
  // Checked as fixed numbers from the created layout, so any change to how fields are laid out
  // shows up here.
  EXPECT_EQ(105, info["RecordSize"]);
  EXPECT_EQ(0, info["LastRowId"]);
  EXPECT_EQ(0, info["LastBlobOwnerId"]);
  EXPECT_EQ(128, info["BlobBlockSize"]);
  EXPECT_EQ(0, info["LanguageId"]);
  EXPECT_EQ(0, info["SortId"]);
  EXPECT_EQ(false, info["Encrypted"]);
  EXPECT_EQ("Well headers", info["Description"]);
  EXPECT_EQ(2, info["UserMajorVersion"]);
  EXPECT_EQ(3, info["UserMinorVersion"]);
  ASSERT_TRUE(info["LastUpdated"].is_string());
  EXPECT_TRUE(std::regex_match(info["LastUpdated"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})")))
      << info["LastUpdated"];

  struct TField {
    const char* Name;
    int TypeCode;
    const char* Type;
    int SubType;
    int Size;
    int Offset;
  };
  // Fields in schema order; "number" follows that order (i + 1) while offsets need not: WSN sits
  // at offset 5, ahead of UWI at 9.
  const TField fields[] = {
      {"UWI", 1, "string", 0, 20, 9},         {"WELL_NAME", 1, "string", 0, 40, 31},
      {"WSN", 6, "autoinc", 29, 0, 5},        {"ELEVATION", 7, "float", 0, 0, 73},
      {"TOTAL_DEPTH", 7, "money", 21, 0, 82}, {"SPUD_DATE", 2, "date", 0, 0, 91},
      {"REMARKS", 3, "memo", 22, 0, 96},
  };
  ASSERT_EQ(std::size(fields), info["fields"].size());
  for (size_t i = 0; i < std::size(fields); ++i) {
    const nlohmann::json& f = info["fields"][i];
    SCOPED_TRACE(fields[i].Name);
    EXPECT_EQ(static_cast<int>(i + 1), f["number"]);
    EXPECT_EQ(fields[i].Name, f["name"]);
    EXPECT_EQ(fields[i].TypeCode, f["typeCode"]);
    EXPECT_EQ(fields[i].Type, f["type"]);
    EXPECT_EQ(fields[i].SubType, f["subType"]);
    EXPECT_EQ(fields[i].Size, f["size"]);
    EXPECT_EQ(0, f["decimals"]);
    EXPECT_EQ(fields[i].Offset, f["offset"]);
  }
  EXPECT_EQ(true, info["fields"][0]["required"]);
  EXPECT_EQ("upper", info["fields"][0]["charCase"]);
  EXPECT_EQ("asGiven", info["fields"][1]["charCase"]);
  EXPECT_EQ("0", info["fields"][3]["default"]);
  EXPECT_EQ("0", info["fields"][4]["min"]);
  EXPECT_EQ("15000", info["fields"][4]["max"]);
  // A field with no minimum reports an empty string, not null.
  EXPECT_EQ("", info["fields"][5]["min"]);

  const nlohmann::json& indexes = info["indexes"];
  ASSERT_EQ(3u, indexes.size());
  EXPECT_EQ(0, indexes[0]["slot"]);
  EXPECT_EQ(true, indexes[0]["primary"]);
  EXPECT_EQ(nlohmann::json({"UWI"}), indexes[0]["fields"]);
  EXPECT_EQ(true, indexes[0]["unique"]);
  EXPECT_EQ(22, indexes[0]["keyLength"]);
  EXPECT_EQ(0, indexes[0]["rootPage"]);
  EXPECT_EQ(1, indexes[1]["slot"]);
  EXPECT_EQ("ByName", indexes[1]["name"]);
  EXPECT_EQ(nlohmann::json({"WELL_NAME"}), indexes[1]["fields"]);
  EXPECT_EQ(false, indexes[1]["unique"]);
  EXPECT_EQ(true, indexes[1]["caseInsensitive"]);
  EXPECT_EQ(1 + 41 + 4, indexes[1]["keyLength"]);
  EXPECT_EQ("dup", indexes[1]["compression"]);
  EXPECT_EQ("none", indexes[2]["compression"]);
  EXPECT_EQ("ByWsn", indexes[2]["name"]);
  EXPECT_EQ(true, indexes[2]["unique"]);
  EXPECT_EQ(5, indexes[2]["keyLength"]);

  // Records added through the file objects show in the counters.
  {
    // The writer is scoped, so it is gone before info reads the counters.
    testing::TTableWriter writer(dir_.Path(), "WELL");
    writer.Add({{"UWI", "100"}, {"WELL_NAME", "Alpha"}, {"REMARKS", "first"}});
    writer.Add({{"UWI", "200"}, {"WELL_NAME", "Beta"}});
  }
  info = Info("WELL");
  // Two adds advance NextRecordNumber to 3 and LastRowId to 2; only the first record has a memo,
  // so LastBlobOwnerId is 1.
  EXPECT_EQ(3, info["NextRecordNumber"]);
  EXPECT_EQ(2, info["LiveRecordCount"]);
  EXPECT_EQ(2, info["LastRowId"]);
  EXPECT_EQ(1, info["LastBlobOwnerId"]);
  EXPECT_NE(0, info["indexes"][0]["rootPage"]);
}

TEST_F(StrataToolTable, IndexOptionsAndTextsReachTheFiles) {
  ASSERT_EQ(kExitOk, Create("ZONES", R"({
      "description": "Zones \u2013 Gr\u00f6\u00dfe",
      "fields": [{"name": "ZID", "type": "smallint"},
                 {"name": "NAME", "type": "string", "size": 10, "charCase": "lower"},
                 {"name": "TOP", "type": "bcd", "decimals": 2},
                 {"name": "PIC", "type": "graphic"}, {"name": "RAW", "type": "bytes", "size": 3}],
      "indexes": [{"name": "ByTop", "fields": ["TOP", "NAME"], "descending": [true, false],
                   "compression": "full"}]})")
                         .Status);
  // Created as ZONES and opened as zones.dat.
  const nlohmann::json info = Info("zones.dat");
  EXPECT_EQ("Zones \u2013 Gr\u00f6\u00dfe", info["Description"]);
  EXPECT_EQ("lower", info["fields"][1]["charCase"]);
  EXPECT_EQ("bcd", info["fields"][2]["type"]);
  EXPECT_EQ(2, info["fields"][2]["decimals"]);
  EXPECT_EQ("graphic", info["fields"][3]["type"]);
  EXPECT_EQ("bytes", info["fields"][4]["type"]);
  // No primary key: only the secondary index is listed.
  ASSERT_EQ(1u, info["indexes"].size());
  const nlohmann::json& index = info["indexes"][0];
  EXPECT_EQ(nlohmann::json({"TOP", "NAME"}), index["fields"]);
  // Direction is given per field, while the index-wide descending flag stays false.
  EXPECT_EQ(nlohmann::json({true, false}), index["descendingFields"]);
  EXPECT_EQ(false, index["descending"]);
  EXPECT_EQ("full", index["compression"]);
  EXPECT_EQ(1 + 8 + 1 + 11 + 4, index["keyLength"]);
}

TEST_F(StrataToolTable, NamesInAnyLetterCaseFindTheFiles) {
  struct TCase {
    const char* Created;
    const char* Opened;
  };
  const TCase cases[] = {
      {"WELL", "well"}, {"WELL", "Well.dat"}, {"uwi", "UWI.DAT"}, {"LocAt", "locat"}};
  for (const TCase& c : cases) {
    // Created names include lower- and mixed-case ones, so the lookup works in both directions.
    SCOPED_TRACE(std::string(c.Created) + " opened as " + c.Opened);
    TTempDir dir;
    const std::string schema = Schema(testing::kWellSchema);
    ASSERT_EQ(kExitOk, RunTool({"create", dir / c.Created, "--schema", schema}).Status);
    {
      testing::TTableWriter writer(dir.Path(), c.Created);
      writer.Add({{"UWI", "1"}, {"REMARKS", "a memo"}});
    }
    const testing::TToolRun info = RunTool({"info", dir / c.Opened});
    ASSERT_EQ(kExitOk, info.Status) << info.Err;
    // info reports the name the table was created with, not the spelling given on the command
    // line.
    EXPECT_EQ(c.Created, nlohmann::json::parse(info.Out)["table"]);
    const testing::TToolRun verify = RunTool({"verify", dir / c.Opened});
    EXPECT_EQ(kExitOk, verify.Status) << verify.Out << verify.Err;
    EXPECT_EQ("OK\n", verify.Out);
    // Nothing was created in the other case.
    EXPECT_EQ(3u, FileCount(dir.Path()));
  }
}

TEST_F(StrataToolTable, EncryptedTablesAskForTheirPassword) {
  const std::string schema = std::string(testing::kWellSchema);
  ASSERT_EQ(
      kExitOk,
      Create("SECRET", schema.substr(0, schema.rfind('}')) + R"(, "password": "s3cret"})").Status);
  {
    testing::TTableWriter writer(dir_.Path(), "SECRET");
    // A 300-character memo, so the encrypted table also holds memo data.
    writer.Add({{"UWI", "7"}, {"WELL_NAME", "Hidden"}, {"REMARKS", std::string(300, 'm')}});
  }
  struct TCase {
    std::vector<std::string> Password;
    int Status;
    const char* Message;
  };
  const TCase cases[] = {
      {{}, kExitFailure, "Strata Engine Error # 10498"},
      {{"--password", "S3CRET"}, kExitFailure, "Strata Engine Error # 10015"},
      {{"--password", "s3cret"}, kExitOk, ""},
  };
  for (const TCase& c : cases) {
    // info and verify both need the password and report the same engine codes.
    for (const char* command : {"info", "verify"}) {
      SCOPED_TRACE(std::string(command) + " " + ::testing::PrintToString(c.Password));
      std::vector<std::string> args = {command, dir_ / "secret"};
      args.insert(args.end(), c.Password.begin(), c.Password.end());
      const testing::TToolRun run = RunTool(args);
      EXPECT_EQ(c.Status, run.Status) << run.Out << run.Err;
      EXPECT_THAT(run.Err, HasSubstr(c.Message));
    }
  }
  const nlohmann::json info = Info("secret", {"--password", "s3cret"});
  EXPECT_EQ(true, info["Encrypted"]);
  EXPECT_EQ("Well headers", info["Description"]);
  EXPECT_EQ("UWI", info["fields"][0]["name"]);
  EXPECT_EQ(1, info["LiveRecordCount"]);
}

TEST_F(StrataToolTable, EngineErrorsCarryTheirFullMessage) {
  // A missing table yields an engine error prefixed with the command name.
  const testing::TToolRun run = RunTool({"info", dir_ / "absent"});
  EXPECT_EQ(kExitFailure, run.Status);
  EXPECT_THAT(run.Err, ::testing::StartsWith("strata-tool info: Strata Engine Error # "));
  EXPECT_EQ("", run.Out);

  // A data file too short for its header.
  testing::WriteText(dir_ / "BROKEN.DAT", "short");
  const testing::TToolRun broken = RunTool({"verify", dir_ / "broken"});
  EXPECT_EQ(kExitFailure, broken.Status);
  EXPECT_THAT(broken.Err, HasSubstr("Strata Engine Error # 8961"));
}

// Wells W1..W5 (WSN 1..5 in order), elevations 10, 20, 30, 40, 50.
void LoadFiveWells(const std::string& table, const std::string& dir) {
  std::string lines;
  for (int n = 1; n <= 5; ++n) {
    lines += R"({"UWI": "W)" + std::to_string(n) + R"(", "WELL_NAME": "Well )" + std::to_string(n) +
             R"(", "ELEVATION": )" + std::to_string(n * 10) + "}\n";
  }
  // The input file is written to the directory passed in, so the table directory keeps only table
  // files.
  testing::WriteText(dir + "/five.jsonl", lines);
  const testing::TToolRun run = RunTool({"load", table, dir + "/five.jsonl"});
  ASSERT_EQ(kExitOk, run.Status) << run.Err;
}

TEST_F(StrataToolTable, DumpAndCountThroughAFilter) {
  ASSERT_EQ(kExitOk, Create("WELL", testing::kWellSchema).Status);
  LoadFiveWells(dir_ / "well", schemas_.Path());
  struct TCase {
    std::vector<std::string> Args;
    std::string Out;
  };
  // ELEVATION > 25 keeps wells 3, 4 and 5; the CSV case also shows WSN order, empty cells for null
  // fields and floats printed with one decimal (40.0).
  const TCase cases[] = {
      {{"count", dir_ / "well"}, "5\n"},
      {{"count", dir_ / "well", "--filter", "ELEVATION > 25"}, "3\n"},
      {{"count", dir_ / "well", "--filter", "UWI = 'W2'", "--index", "ByWsn"}, "1\n"},
      {{"count", dir_ / "well", "--filter", "WSN > 99"}, "0\n"},
      {{"dump", dir_ / "well", "--filter", "WSN >= 4", "--index", "ByWsn", "--format", "csv"},
       "UWI,WELL_NAME,WSN,ELEVATION,TOTAL_DEPTH,SPUD_DATE,REMARKS\n"
       "W4,Well 4,4,40.0,,,\nW5,Well 5,5,50.0,,,\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    const testing::TToolRun run = RunTool(c.Args);
    EXPECT_EQ(kExitOk, run.Status) << run.Err;
    EXPECT_EQ(c.Out, run.Out);
  }
}

TEST_F(StrataToolTable, RefusedFilterExitsWithTheEnginesMessageAndPosition) {
  ASSERT_EQ(kExitOk, Create("WELL", testing::kWellSchema).Status);
  struct TCase {
    std::string Filter;
    std::string Message;
    std::string Position;  // empty: the message names no position
  };
  // Positions are 1-based character positions in the filter: in "WSN = 1 WSN = 2" the second WSN
  // starts at 9, and the caret line indents it by the two spaces that prefix the filter text.
  const TCase cases[] = {
      {"WSN", "filter expression must be a boolean expression", ""},
      {"NOPE = 1", "Invalid column name 'NOPE'", ""},
      {"WSN = ", "Unknown or unexpected symbol '' found in filter expression",
       "at position 7 of the filter:\n  WSN = \n        ^\n"},
      {"WSN = 1 WSN = 2", "Unknown or unexpected symbol 'WSN' found in filter expression",
       "at position 9 of the filter:\n  WSN = 1 WSN = 2\n          ^\n"},
  };
  for (const TCase& c : cases) {
    for (const char* command : {"dump", "count"}) {
      SCOPED_TRACE(std::string(command) + " " + c.Filter);
      const testing::TToolRun run = RunTool({command, dir_ / "well", "--filter", c.Filter});
      EXPECT_EQ(kExitFailure, run.Status);
      // The table is named 'well' as it was given on the command line, and dump and count report
      // the same message.
      EXPECT_THAT(run.Err, HasSubstr(std::string("strata-tool ") + command +
                                     ": Strata Engine Error # 10051 Filter error for the table "
                                     "'well' - " +
                                     c.Message));
      if (c.Position.empty()) {
        // A message without a position must not print the caret lines at all.
        EXPECT_THAT(run.Err, ::testing::Not(HasSubstr("at position")));
      } else {
        EXPECT_THAT(run.Err, HasSubstr(c.Position));
      }
      EXPECT_EQ("", run.Out);
    }
  }
}

}  // namespace
}  // namespace strata::tool
