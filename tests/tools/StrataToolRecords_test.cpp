// strata-tool dump, load and apply against real tables: a round trip of every
// field type through load, a change set and dump in every index order; lines
// that fail stop a load or an apply with their number and leave what came
// before; a dump in another process while a shared load runs always sees a
// sound table; load shares the table only when another program has it open;
// upper-case files opened with a lower-case name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/lang/TextForms.h"
#include "support/ForkedChild.h"
#include "tests/tools/ToolTestTable.h"
#include "tools/lib/Base64.h"
#include "tools/lib/RecordJson.h"
#include "tools/lib/TablePath.h"
#include "tools/lib/ToolCommandLine.h"
#include "tools/lib/ToolCursor.h"

namespace strata::tool {
namespace {

namespace fs = std::filesystem;
using strata_test::TForkedChild;
using ::testing::HasSubstr;
using testing::RunTool;
using testing::TTempDir;

// Every field type the schema offers, and indexes over most of them.
const char* kAllTypesSchema = R"({
  "fields": [
    {"name": "CODE", "type": "string", "size": 12, "required": true},
    {"name": "LABEL", "type": "string", "size": 30},
    {"name": "SEQ", "type": "autoinc"},
    {"name": "SMALL", "type": "smallint"},
    {"name": "NUM", "type": "integer"},
    {"name": "W", "type": "word"},
    {"name": "BIG", "type": "largeint"},
    {"name": "RATIO", "type": "float"},
    {"name": "PRICE", "type": "money"},
    {"name": "AMOUNT", "type": "bcd", "decimals": 2},
    {"name": "FLAG", "type": "boolean"},
    {"name": "DAY", "type": "date"},
    {"name": "AT", "type": "time"},
    {"name": "STAMP", "type": "timestamp"},
    {"name": "RAW", "type": "bytes", "size": 4},
    {"name": "VRAW", "type": "varbytes", "size": 6},
    {"name": "NOTE", "type": "memo"},
    {"name": "PIC", "type": "graphic"},
    {"name": "DATA", "type": "blob"}
  ],
  "primaryKey": ["CODE"],
  "indexes": [
    {"name": "ByLabel", "fields": ["LABEL"], "caseInsensitive": true, "compression": "dup"},
    {"name": "BySmallNum", "fields": ["SMALL", "NUM"]},
    {"name": "ByBig", "fields": ["BIG"], "descending": true},
    {"name": "ByRatio", "fields": ["RATIO"]},
    {"name": "ByAmount", "fields": ["AMOUNT"]},
    {"name": "ByDay", "fields": ["DAY", "AT"]},
    {"name": "ByStamp", "fields": ["STAMP"], "compression": "full"},
    {"name": "ByWord", "fields": ["W"], "unique": true},
    {"name": "ByFlag", "fields": ["FLAG", "PRICE"]},
    {"name": "BySeq", "fields": ["SEQ"], "unique": true},
    {"name": "ByRaw", "fields": ["RAW", "VRAW"], "compression": "trail"}
  ],
  "blobBlockSize": 64
})";

// Each secondary index of kAllTypesSchema, in schema order; the round trip dumps through every
// name here, so an index added to the schema but not to this list gets no dump check.
const std::vector<std::string> kSecondaryIndexes = {"ByLabel",  "BySmallNum", "ByBig",   "ByRatio",
                                                    "ByAmount", "ByDay",      "ByStamp", "ByWord",
                                                    "ByFlag",   "BySeq",      "ByRaw"};

// Keeps only the low eight bits of each value, so values outside 0..255 wrap instead of failing:
// for i = 100, i * 3 = 300 becomes byte 44, and 255 - i stays in range only while i <= 255.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int v : values) bytes.push_back(static_cast<char>(v & 0xFF));
  return bytes;
}

// Byte-valued fields travel in JSON as an object with a single "base64" member, the form Row
// expects dump to give back for RAW, VRAW, PIC and DATA.
TJson Base64(const std::string& bytes) {
  return TJson{{"base64", EncodeBase64(bytes)}};
}

// Row i of the generated data, in the forms dump gives back (SEQ left out:
// the engine assigns it).
TJson Row(int i) {
  TJson row = TJson::object();
  char code[16];
  std::snprintf(code, sizeof(code), "C%03d", i);
  row["CODE"] = code;
  // Every fifth row has a null label; the others alternate between two spellings that differ in
  // case and accent, e.g. i = 3 gives "zoé 3" and i = 10 gives null, so the case-insensitive,
  // dup-compressed ByLabel holds many equal and near-equal keys.
  row["LABEL"] =
      i % 5 == 0 ? TJson(nullptr) : TJson((i % 2 == 0 ? "Zoë " : "zoé ") + std::to_string(i % 7));
  // Stays within -100..99 for any i, inside smallint range: i = 0 gives -100, i = 3 gives 111 -
  // 100 = 11.
  row["SMALL"] = (i * 37) % 200 - 100;
  // Negative for the first rows (i = 0 gives -4000), so BySmallNum compares signed integers in its
  // second field.
  row["NUM"] = i * 7 - 4000;
  // Distinct for every i, as the unique ByWord index requires; row 0 holds 1000 and row 1 holds
  // 1007, the values the failing load and apply cases reuse to hit the unique violation.
  row["W"] = 1000 + i * 7;
  // Rows 1 and 2 take the two ends of int64, so the descending ByBig index must sort the extremes;
  // other rows spread widely, e.g. i = 3 gives 3'703'703'670'369 - 5'000'000'000'000'000.
  row["BIG"] = i == 1   ? std::numeric_limits<int64_t>::min()
               : i == 2 ? std::numeric_limits<int64_t>::max()
                        : static_cast<int64_t>(i) * 1234567890123LL - 5'000'000'000'000'000LL;
  // Starts negative (i = 0 gives -1.7) and crosses zero near i = 17, so ByRatio sorts floats of
  // both signs.
  row["RATIO"] = i * 0.1 - 1.7;
  row["PRICE"] = i * 2.25;
  char amount[32];
  // Text with exactly two decimals, negative when i % 3 == 1: i = 4 gives "-52.04", i = 3 gives
  // "39.03", i = 100 gives "-1300.00".
  std::snprintf(amount, sizeof(amount), "%s%d.%02d", i % 3 == 1 ? "-" : "", i * 13, i % 100);
  row["AMOUNT"] = amount;
  row["FLAG"] = i % 3 == 0;
  // Each row's date lies 97 days after the previous row's, so dates span several years across the
  // generated rows.
  row["DAY"] = DateText(kDateDelta + i * 97);
  // The product soon exceeds a day's milliseconds; the modulo wraps it back, so every value is a
  // valid time of day.
  row["AT"] = TimeText((i * 3'723'456) % kMSecsPerDay);
  // Dates one day apart from a fixed later offset, joined to a time by a single space, the
  // timestamp text form dump gives back.
  row["STAMP"] = DateText(kDateDelta + 40'000 + i) + " " + TimeText((i * 1'234'567) % kMSecsPerDay);
  // Mixes a fixed 0x80 byte and a high value 255 - i with low ones, so ByRaw compares raw bytes
  // rather than signed chars.
  row["RAW"] = Base64(Bytes({i, i * 3, 255 - i, 0x80}));
  // Always six bytes, starting with a zero byte and ending with 0xFF, so varbytes values with
  // embedded zeros and high bytes must come back whole.
  row["VRAW"] = Base64(Bytes({0, i, 1, 2, 3, 0xFF}));
  // Null every fourth row; otherwise the memo grows by 13 'x' per i (i = 10 holds 130) and
  // contains non-ASCII letters, so memos of many lengths pass through the code-page conversion and
  // the BLOB file.
  row["NOTE"] = i % 4 == 0 ? TJson(nullptr)
                           : TJson("Notiz Nr. " + std::to_string(i) + " – " +
                                   std::string(static_cast<size_t>(i) * 13, 'x') + " ü");
  // Null every sixth row; otherwise 11 * i zero bytes precede the text, so graphic values with
  // long runs of NUL bytes must survive the round trip.
  row["PIC"] =
      i % 6 == 0 ? TJson(nullptr) : Base64(std::string(static_cast<size_t>(i) * 11, '\0') + "GIF");
  row["DATA"] = Base64(Bytes({i, 0, 0, i}));
  return row;
}

// Joins values as JSON Lines, one dump per line and a trailing newline after each, the input form
// load and apply read.
std::string Lines(const std::vector<TJson>& values) {
  std::string text;
  for (const TJson& value : values) text += value.dump() + "\n";
  return text;
}

class StrataToolRecords : public ::testing::Test {
 protected:
  // A path inside the temporary directory with no extension; the tool resolves it to the table's
  // files.
  std::string Table(const std::string& name = "ALLTYPES") const { return dir_ / name; }

  // The schema file is rewritten on every call, so CreateAllTypes can run again after a test
  // removes the table files; a failing ASSERT here returns from this helper only, and the calling
  // test goes on.
  void CreateAllTypes(const std::string& name = "ALLTYPES") {
    testing::WriteText(dir_ / "all.json", kAllTypesSchema);
    const testing::TToolRun run = RunTool({"create", Table(name), "--schema", dir_ / "all.json"});
    ASSERT_EQ(kExitOk, run.Status) << run.Err;
  }

  testing::TToolRun RunWithFile(const std::string& command, const std::string& table,
                                const std::string& text, std::vector<std::string> extra = {}) {
    // The input file is named after the command, so a second load or apply in the same test
    // overwrites the previous file.
    const std::string file = dir_ / (command + ".jsonl");
    testing::WriteText(file, text);
    std::vector<std::string> args = {command, table, file};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunTool(args);
  }

  // The records of a dump, each line parsed.
  static std::vector<TJson> Dump(const std::string& table, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"dump", table};
    args.insert(args.end(), extra.begin(), extra.end());
    const testing::TToolRun run = RunTool(args);
    EXPECT_EQ(kExitOk, run.Status) << run.Err;
    std::vector<TJson> rows;
    std::istringstream lines(run.Out);
    // Every stdout line is parsed as one record, so a dump that printed anything beyond records
    // would break here.
    for (std::string line; std::getline(lines, line);) rows.push_back(TJson::parse(line));
    return rows;
  }

  static void ExpectVerified(const std::string& table) {
    const testing::TToolRun run = RunTool({"verify", table});
    // Stdout and stderr both go into the message, since verify may report its findings on either.
    EXPECT_EQ(kExitOk, run.Status) << run.Out << run.Err;
    EXPECT_EQ("OK\n", run.Out);
  }

  TTempDir dir_;
};

// Drops what the engine assigns, so rows compare with the model.
TJson WithoutAssigned(TJson row) {
  // Erasing an absent key is harmless, so this serves dumps made with and without --with-recno
  // alike.
  row.erase("SEQ");
  row.erase("$recno");
  row.erase("$rowid");
  return row;
}

TEST_F(StrataToolRecords, RoundTripOfEveryFieldTypeInEveryIndexOrder) {
  CreateAllTypes();
  // 24 rows cover both int64 extremes (rows 1 and 2), every null pattern (i % 4, i % 5, i % 6) and
  // all three AMOUNT signs.
  constexpr int kRows = 24;
  std::map<std::string, TJson> model;
  std::vector<TJson> load;
  for (int i = 0; i < kRows; ++i) {
    TJson row = Row(i);
    // The model is keyed by CODE and holds no SEQ, so it compares with WithoutAssigned of a dumped
    // row.
    model[row["CODE"]] = row;
    // An auto-increment value given is ignored.
    row["SEQ"] = 5000 + i;
    load.push_back(row);
  }
  testing::TToolRun run = RunWithFile("load", Table(), Lines(load));
  ASSERT_EQ(kExitOk, run.Status) << run.Err;
  EXPECT_EQ(std::to_string(kRows) + " records loaded\n", run.Out);
  ExpectVerified(Table());

  // Row ids are assigned in load order.
  std::vector<TJson> loaded = Dump(Table(), {"--natural"});
  ASSERT_EQ(static_cast<size_t>(kRows), loaded.size());
  for (int i = 0; i < kRows; ++i) {
    // SEQ counts 1..kRows in load order, whatever value the input gave (5000 + i).
    EXPECT_EQ(i + 1, loaded[static_cast<size_t>(i)]["SEQ"]);
    EXPECT_EQ(model[Row(i)["CODE"]], WithoutAssigned(loaded[static_cast<size_t>(i)]));
  }

  // Inserts, updates that move keys in several indexes, deletes.
  auto key_of = [](int i, const char* field) { return Row(i)[field]; };
  std::vector<TJson> changes;
  // Rows 100..102 get the codes C100..C102, after every loaded code in primary order.
  for (int i = 100; i < 103; ++i) {
    changes.push_back({{"op", "insert"}, {"values", Row(i)}});
    model[Row(i)["CODE"]] = Row(i);
  }
  // A new primary key and label.
  changes.push_back(
      {{"op", "update"}, {"key", {"C005"}}, {"values", {{"CODE", "C900"}, {"LABEL", "Moved"}}}});
  // Every change is mirrored in the model: an update of the primary key removes the old entry and
  // adds one under the new code.
  TJson moved = model["C005"];
  model.erase("C005");
  moved["CODE"] = "C900";
  moved["LABEL"] = "Moved";
  model["C900"] = moved;
  // Found by a secondary unique index; its own key changes.
  changes.push_back({{"op", "update"},
                     {"index", "ByWord"},
                     {"key", {key_of(7, "W")}},
                     {"values", {{"W", 60000}, {"NUM", 5}, {"NOTE", nullptr}}}});
  model["C007"]["W"] = 60000;
  model["C007"]["NUM"] = 5;
  model["C007"]["NOTE"] = nullptr;
  // Found by both fields of a two-field index; BLOBs and dates change.
  const std::string long_note(500, 'n');
  changes.push_back({{"op", "update"},
                     {"index", "BySmallNum"},
                     {"key", {key_of(9, "SMALL"), key_of(9, "NUM")}},
                     {"values",
                      {{"NOTE", long_note},
                       {"PIC", Base64("new picture")},
                       {"DAY", "2020-02-29"},
                       {"STAMP", "1999-12-31 23:59:59.999"},
                       {"AMOUNT", "-0.05"}}}});
  model["C009"]["NOTE"] = long_note;
  model["C009"]["PIC"] = Base64("new picture");
  model["C009"]["DAY"] = "2020-02-29";
  model["C009"]["STAMP"] = "1999-12-31 23:59:59.999";
  model["C009"]["AMOUNT"] = "-0.05";
  // Plain deletes use the primary key; the next delete finds C011 through the descending ByBig
  // index by its BIG value.
  changes.push_back({{"op", "delete"}, {"key", {"C010"}}});
  model.erase("C010");
  changes.push_back({{"op", "delete"}, {"index", "ByBig"}, {"key", {key_of(11, "BIG")}}});
  model.erase("C011");
  // C101 was inserted earlier in this same change set, so an apply sees its own earlier lines.
  changes.push_back({{"op", "delete"}, {"key", {"C101"}}});
  model.erase("C101");
  // Into a slot freed just now.
  changes.push_back({{"op", "insert"}, {"values", Row(200)}});
  model[Row(200)["CODE"]] = Row(200);
  // The change set holds 10 lines: 3 inserts, 3 updates, 3 deletes and the final insert, and the
  // summary reports that count.
  run = RunWithFile("apply", Table(), Lines(changes));
  ASSERT_EQ(kExitOk, run.Status) << run.Err;
  EXPECT_EQ(std::to_string(changes.size()) + " changes applied\n", run.Out);
  ExpectVerified(Table());

  // Every order holds every record with the values given.
  struct TOrder {
    std::vector<std::string> Args;
    // Whether a comes before (or with) b in this order.
    std::function<bool(const TJson& a, const TJson& b)> InOrder;
  };
  // Uses <= so equal neighbours pass; the compared values are the JSON values dump prints.
  const auto ascending = [](const char* field) {
    return [field](const TJson& a, const TJson& b) { return a[field] <= b[field]; };
  };
  std::vector<TOrder> orders = {
      {{}, ascending("CODE")},
      {{"--natural", "--with-recno"}, ascending("$recno")},
      {{"--index", "ByBig"}, [](const TJson& a, const TJson& b) { return a["BIG"] >= b["BIG"]; }},
      {{"--index", "ByRatio"}, ascending("RATIO")},
      {{"--index", "ByStamp"}, ascending("STAMP")},
      {{"--index", "ByWord"}, ascending("W")},
      {{"--index", "BySeq"}, ascending("SEQ")},
      {{"--index", "ByDay"},
       [](const TJson& a, const TJson& b) {
         // Ties on DAY fall back to AT, matching the two-field ByDay index.
         return a["DAY"] < b["DAY"] || (a["DAY"] == b["DAY"] && a["AT"] <= b["AT"]);
       }},
      {{"--index", "BySmallNum"},
       [](const TJson& a, const TJson& b) {
         return a["SMALL"] < b["SMALL"] || (a["SMALL"] == b["SMALL"] && a["NUM"] <= b["NUM"]);
       }},
  };
  // Every secondary index is dumped once more without an order check, so indexes such as ByLabel,
  // ByAmount, ByFlag and ByRaw still prove they hold every record.
  for (const std::string& index : kSecondaryIndexes) orders.push_back({{"--index", index}, {}});
  for (const TOrder& order : orders) {
    SCOPED_TRACE(::testing::PrintToString(order.Args));
    const std::vector<TJson> rows = Dump(Table(), order.Args);
    std::map<std::string, TJson> seen;
    // Keyed by CODE; equal sizes below show that no record came twice in one order.
    for (const TJson& row : rows) seen[row["CODE"]] = WithoutAssigned(row);
    EXPECT_EQ(rows.size(), seen.size());
    EXPECT_EQ(model, seen);
    // The loop condition skips the pairwise check when the order has no predicate.
    for (size_t i = 1; order.InOrder && i < rows.size(); ++i) {
      EXPECT_TRUE(order.InOrder(rows[i - 1], rows[i])) << rows[i - 1] << "\n" << rows[i];
    }
  }

  // CSV: a header and one line per record.
  run = RunTool({"dump", Table(), "--format", "csv", "--with-recno"});
  ASSERT_EQ(kExitOk, run.Status) << run.Err;
  EXPECT_THAT(run.Out, ::testing::StartsWith("$recno,$rowid,CODE,LABEL,SEQ,SMALL,NUM,W,BIG,"));
  EXPECT_EQ(model.size() + 1,
            static_cast<size_t>(std::count(run.Out.begin(), run.Out.end(), '\n')));

  // A dump loads as it is into a copy of the table.
  CreateAllTypes("COPY");
  // The dump includes $recno and $rowid, and load must accept it as it is; the copy is then
  // compared on content only.
  run = RunWithFile("load", Table("COPY"), Lines(Dump(Table(), {"--with-recno"})));
  ASSERT_EQ(kExitOk, run.Status) << run.Err;
  std::map<std::string, TJson> copied;
  for (const TJson& row : Dump(Table("COPY"))) copied[row["CODE"]] = WithoutAssigned(row);
  EXPECT_EQ(model, copied);
  ExpectVerified(Table("COPY"));
}

TEST_F(StrataToolRecords, FailingLoadLineStopsAndKeepsTheLinesBefore) {
  struct TCase {
    const char* Name;
    std::string Line;
    const char* Message;
  };
  // 300 characters against 64-byte blocks, so the key-violation line carries a memo that needs
  // several BLOB blocks.
  const std::string note(300, 'q');  // a BLOB value of several blocks
  const TCase cases[] = {
      {"not JSON", "{\"CODE\": ", "not JSON"},
      {"not an object", "[1, 2]", "not a JSON object"},
      {"unknown field", R"({"CODE": "X", "NOPE": 1})", "no field \"NOPE\""},
      {"too long", R"({"CODE": "C0123456789ABC"})", "field \"CODE\""},
      {"wrong type", R"({"CODE": "X", "NUM": "7"})", "field \"NUM\""},
      {"key violation", R"({"CODE": "C000", "NOTE": ")" + note + R"("})",
       "Strata Engine Error # 9729"},
      {"unique secondary", R"({"CODE": "X", "W": 1007, "PIC": {"base64": "AAAA"}})",
       "Strata Engine Error # 9729"},
      {"required", R"({"LABEL": "no code"})", "Strata Engine Error # 9732"},
      {"outside the code page", R"({"CODE": "X", "NOTE": "日本"})", "field \"NOTE\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from a freshly created table, so its results do not depend on earlier
    // cases.
    fs::remove_all(dir_ / "ALLTYPES.DAT");
    fs::remove_all(dir_ / "ALLTYPES.IDX");
    fs::remove_all(dir_ / "ALLTYPES.BLB");
    CreateAllTypes();
    // Rows 0 and 1 come first, so CODE C000 and W 1007 already exist for the violation cases.
    ASSERT_EQ(kExitOk, RunWithFile("load", Table(), Lines({Row(0), Row(1)})).Status);
    testing::TToolRun run =
        RunWithFile("load", Table(), Lines({Row(2)}) + "\n" + c.Line + "\n" + Lines({Row(3)}));
    EXPECT_EQ(kExitFailure, run.Status);
    EXPECT_THAT(run.Err, HasSubstr("strata-tool load: line 3: "));
    EXPECT_THAT(run.Err, HasSubstr(c.Message));
    EXPECT_THAT(run.Err, HasSubstr("1 records loaded before it"));
    std::vector<TJson> rows = Dump(Table());
    // Rows 0, 1 and 2 only: Row(3), after the failing line, is never read.
    ASSERT_EQ(3u, rows.size());
    EXPECT_EQ(Row(2), WithoutAssigned(rows[2]));
    ExpectVerified(Table());

    // Nothing of the failing line reaches the files, its BLOBs included.
    const std::vector<uint8_t> data = testing::ReadBytes(dir_ / "ALLTYPES.DAT");
    const std::vector<uint8_t> index = testing::ReadBytes(dir_ / "ALLTYPES.IDX");
    const std::vector<uint8_t> blob = testing::ReadBytes(dir_ / "ALLTYPES.BLB");
    run = RunWithFile("load", Table(), c.Line + "\n");
    EXPECT_EQ(kExitFailure, run.Status);
    EXPECT_THAT(run.Err, HasSubstr("strata-tool load: line 1: "));
    EXPECT_EQ(data, testing::ReadBytes(dir_ / "ALLTYPES.DAT"));
    EXPECT_EQ(index, testing::ReadBytes(dir_ / "ALLTYPES.IDX"));
    EXPECT_EQ(blob, testing::ReadBytes(dir_ / "ALLTYPES.BLB"));
  }
}

TEST_F(StrataToolRecords, FailingApplyLineStopsAndKeepsTheLinesBefore) {
  struct TCase {
    const char* Name;
    TJson Operation;
    const char* Message;
  };
  const TCase cases[] = {
      {"key finds nothing",
       {{"op", "update"}, {"key", {"C999"}}, {"values", {{"NUM", 1}}}},
       "no record has the key [\"C999\"]"},
      {"key violation",
       {{"op", "update"}, {"key", {"C001"}}, {"values", {{"CODE", "C000"}}}},
       "Strata Engine Error # 9729"},
      {"unique secondary violation",
       {{"op", "update"}, {"key", {"C001"}}, {"values", {{"W", 1000}, {"NOTE", "lost"}}}},
       "Strata Engine Error # 9729"},
      {"unknown index",
       {{"op", "delete"}, {"index", "NoSuch"}, {"key", {1}}},
       "Strata Engine Error # "},
      {"too many key values", {{"op", "delete"}, {"key", {"C001", 2}}}, "\"key\" has 2 values"},
      {"no key", {{"op", "delete"}}, "\"key\" must be"},
      {"unknown op", {{"op", "upsert"}, {"values", TJson::object()}}, "unknown op \"upsert\""},
      {"value that does not fit",
       {{"op", "update"}, {"key", {"C001"}}, {"values", {{"SMALL", 40000}}}},
       "field \"SMALL\""},
      {"deleted twice", {{"op", "delete"}, {"key", {"C002"}}}, "no record has the key"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(dir_ / "ALLTYPES.DAT");
    fs::remove_all(dir_ / "ALLTYPES.IDX");
    fs::remove_all(dir_ / "ALLTYPES.BLB");
    CreateAllTypes();
    // Three rows, so the change set's first line can delete C002 and the failing operation can
    // still address C001 and C000.
    ASSERT_EQ(kExitOk, RunWithFile("load", Table(), Lines({Row(0), Row(1), Row(2)})).Status);
    const std::vector<TJson> changes = {
        {{"op", "delete"}, {"key", {"C002"}}},
        c.Operation,
        {{"op", "insert"}, {"values", Row(3)}},
    };
    const testing::TToolRun run = RunWithFile("apply", Table(), Lines(changes));
    EXPECT_EQ(kExitFailure, run.Status);
    EXPECT_THAT(run.Err, HasSubstr("strata-tool apply: line 2: "));
    EXPECT_THAT(run.Err, HasSubstr(c.Message));
    const std::vector<TJson> rows = Dump(Table());
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ(Row(0), WithoutAssigned(rows[0]));
    EXPECT_EQ(Row(1), WithoutAssigned(rows[1]));
    ExpectVerified(Table());
  }
}

TEST_F(StrataToolRecords, DumpInAnotherProcessWhileLoadRunsSeesASoundTable) {
  CreateAllTypes();
  // 150 rows make a load long enough for several dumps to run while it is in progress.
  constexpr int kRows = 150;
  std::vector<TJson> rows;
  std::map<std::string, TJson> model;
  for (int i = 0; i < kRows; ++i) {
    rows.push_back(Row(i));
    model[Row(i)["CODE"]] = Row(i);
  }
  testing::WriteText(dir_ / "rows.jsonl", Lines(rows));
  const std::string table = Table();
  const std::string file = dir_ / "rows.jsonl";
  // The loader runs in a child; it waits for the parent's go.
  TForkedChild loader([&](TForkedChild::TChannel& channel) {
    if (channel.Receive() != 'g') return 3;
    const testing::TToolRun run = RunTool({"load", table, file, "--shared"});
    return run.Status;
  });
  ASSERT_TRUE(loader.Started());
  ASSERT_TRUE(loader.Send('g'));

  size_t last_count = 0;
  int dumps = 0;
  int exit_code = -1;
  // Bounded: every dump ends, and the loop ends when the loader does.
  for (int round = 0; round < 10000 && exit_code == -1; ++round) {
    // Polled without waiting before each dump; the loop goes on while it reports -1, so one last
    // dump runs after the loader has ended.
    exit_code = loader.Wait(0);
    const testing::TToolRun run = RunTool({"dump", table});
    // A dump may fail only on a lock timeout; it then counts neither as a dump nor for the record
    // count.
    if (run.Status != kExitOk) {
      // Only waiting for the writer's lock may fail a dump.
      EXPECT_THAT(run.Err,
                  HasSubstr("Strata Engine Error # " + std::to_string(STRATA_LOCKTIMEOUT)));
      continue;
    }
    ++dumps;
    size_t count = 0;
    std::istringstream lines(run.Out);
    // Every line must parse and match a model row whole, so no dump may show a half-written
    // record.
    for (std::string line; std::getline(lines, line); ++count) {
      const TJson row = TJson::parse(line, nullptr, false);
      ASSERT_FALSE(row.is_discarded()) << line;
      ASSERT_TRUE(model.count(row["CODE"])) << line;
      EXPECT_EQ(model[row["CODE"]], WithoutAssigned(row));
    }
    // Records only arrive during a load, so each successful dump must show at least as many as the
    // one before.
    EXPECT_LE(last_count, count);
    last_count = count;
  }
  EXPECT_EQ(kExitOk, exit_code);
  EXPECT_LT(0, dumps);
  EXPECT_EQ(static_cast<size_t>(kRows), Dump(table).size());
  ExpectVerified(table);
}

TEST_F(StrataToolRecords, LoadSharesTheTableOnlyWhenAnotherProgramHasItOpen) {
  enum class THolder { Nobody, Shared, Exclusive };
  struct TCase {
    const char* Name;
    THolder Holder;
    std::vector<std::string> Options;
    int Status;
    const char* Err;
  };
  // The message every refused open must contain, built from the engine's access-error code.
  const std::string refused = "Strata Engine Error # " + std::to_string(STRATA_OSEACCES);
  const TCase cases[] = {
      {"free table, taken exclusively", THolder::Nobody, {}, kExitOk, ""},
      {"open elsewhere, shared instead", THolder::Shared, {}, kExitOk, ""},
      {"open elsewhere, exclusive asked",
       THolder::Shared,
       {"--exclusive"},
       kExitFailure,
       refused.c_str()},
      {"open exclusively elsewhere", THolder::Exclusive, {}, kExitFailure, refused.c_str()},
      {"open exclusively elsewhere, shared asked",
       THolder::Exclusive,
       {"--shared"},
       kExitFailure,
       refused.c_str()},
      {"both options",
       THolder::Nobody,
       {"--exclusive", "--shared"},
       kExitUsage,
       "--exclusive and --shared exclude each other"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A directory of its own per case, so tables held or loaded by earlier cases do not interfere.
    TTempDir dir;
    testing::WriteText(dir / "all.json", kAllTypesSchema);
    const std::string table = dir / "ALLTYPES";
    ASSERT_EQ(kExitOk, RunTool({"create", table, "--schema", dir / "all.json"}).Status);
    // Another program keeps the table open until the load is over.
    std::unique_ptr<TForkedChild> holder;
    if (c.Holder != THolder::Nobody) {
      const bool exclusive = c.Holder == THolder::Exclusive;
      // The holder opens the table shared or exclusively, sends 'o' once it is open and keeps it
      // open until it receives 'c'; 101 means the path did not resolve, 100 a wrong byte.
      holder = std::make_unique<TForkedChild>([&](TForkedChild::TChannel& channel) {
        TTablePath path;
        if (!ResolveTablePath(table, path)) return 101;
        TToolCursor open(path, "", exclusive);
        channel.Send('o');
        return channel.Receive() == 'c' ? 0 : 100;
      });
      ASSERT_TRUE(holder->Started());
      // Waiting for 'o' ensures the load runs while the other process has the table open.
      ASSERT_EQ('o', holder->Receive());
    }
    testing::WriteText(dir / "rows.jsonl", Lines({Row(1), Row(2), Row(3)}));
    std::vector<std::string> args = {"load", table, dir / "rows.jsonl"};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    const testing::TToolRun run = RunTool(args);
    EXPECT_EQ(c.Status, run.Status) << run.Err;
    // An empty expected message matches any stderr, so successful cases check only the status.
    EXPECT_THAT(run.Err, HasSubstr(c.Err));
    if (holder) {
      // The holder is released before the dump below, so dump and verify do not meet its open
      // table.
      ASSERT_TRUE(holder->Send('c'));
      EXPECT_EQ(0, holder->Wait());
    }
    // A refused load adds nothing: the table stays empty, and with both options the usage error
    // stops the load before the table is opened.
    EXPECT_EQ(c.Status == kExitOk ? 3u : 0u, Dump(table).size());
    ExpectVerified(table);
  }
}

TEST_F(StrataToolRecords, UpperCaseFilesOpenedWithALowerCaseName) {
  struct TCase {
    const char* Created;
    const char* Opened;
  };
  // The table is created in upper case and opened once with a lower-case name and once with a
  // mixed-case name carrying a .dat extension.
  const TCase cases[] = {{"ALLTYPES", "alltypes"}, {"ALLTYPES", "AllTypes.dat"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Opened);
    TTempDir dir;
    testing::WriteText(dir / "all.json", kAllTypesSchema);
    ASSERT_EQ(kExitOk, RunTool({"create", dir / c.Created, "--schema", dir / "all.json"}).Status);
    testing::WriteText(dir / "rows.jsonl", Lines({Row(1), Row(2)}));
    const testing::TToolRun load = RunTool({"load", dir / c.Opened, dir / "rows.jsonl"});
    ASSERT_EQ(kExitOk, load.Status) << load.Err;
    const testing::TToolRun info = RunTool({"info", dir / c.Opened});
    ASSERT_EQ(kExitOk, info.Status) << info.Err;
    EXPECT_EQ(2, nlohmann::json::parse(info.Out)["LiveRecordCount"]);
    // The index name is also given in another case; ByBig is descending, so Row(2), holding the
    // int64 maximum, comes first.
    const std::vector<TJson> rows = Dump(dir / c.Opened, {"--index", "bybig"});
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ(Row(2), WithoutAssigned(rows[0]));
    // Nothing was created under the other name.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.Path())) ++files;
    // Any file created under the opened spelling would raise this count above five.
    EXPECT_EQ(5u, files);  // three table files, the schema and the rows
  }
}

TEST_F(StrataToolRecords, EncryptedTablesNeedTheirPasswordToLoadAndDump) {
  const std::string schema = kAllTypesSchema;
  // The password is added by cutting the schema text at its last '}' and closing it again after
  // the new member.
  testing::WriteText(dir_ / "secret.json",
                     schema.substr(0, schema.rfind('}')) + R"(, "password": "s3cret"})");
  // Created as SECRET and opened below as "secret", so the password check runs through a name of
  // another case.
  ASSERT_EQ(kExitOk, RunTool({"create", Table("SECRET"), "--schema", dir_ / "secret.json"}).Status);
  testing::WriteText(dir_ / "rows.jsonl", Lines({Row(1), Row(2)}));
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
    // Load and dump run for every case; only the correct password lets load add rows, so the table
    // ends with rows 1 and 2 exactly once.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"load", Table("secret"), dir_ / "rows.jsonl"},
          std::vector<std::string>{"dump", Table("secret")}}) {
      SCOPED_TRACE(command[0] + " " + ::testing::PrintToString(c.Password));
      std::vector<std::string> args = command;
      args.insert(args.end(), c.Password.begin(), c.Password.end());
      const testing::TToolRun run = RunTool(args);
      EXPECT_EQ(c.Status, run.Status) << run.Err;
      EXPECT_THAT(run.Err, HasSubstr(c.Message));
    }
  }
  const std::vector<TJson> rows = Dump(Table("secret"), {"--password", "s3cret"});
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ(Row(1), WithoutAssigned(rows[0]));
  EXPECT_EQ(Row(2), WithoutAssigned(rows[1]));
}

TEST_F(StrataToolRecords, TableWithoutPrimaryKeyKeepsInsertionOrder) {
  testing::WriteText(dir_ / "log.json", R"({
    "fields": [
      {"name": "ENTRY", "type": "integer"},
      {"name": "TEXT", "type": "string", "size": 20},
      {"name": "NOTE", "type": "memo"}
    ],
    "primaryKey": [],
    "indexes": [{"name": "ByEntry", "fields": ["ENTRY"], "unique": true}]
  })");
  ASSERT_EQ(kExitOk, RunTool({"create", Table("LOG"), "--schema", dir_ / "log.json"}).Status);
  // Loaded in the order 3, 1, 2, so records 1, 2 and 3 hold ENTRY 3, 1 and 2, and natural order
  // differs from ENTRY order.
  ASSERT_EQ(kExitOk, RunWithFile("load", Table("LOG"),
                                 R"({"ENTRY": 3, "TEXT": "c", "NOTE": "third"})"
                                 "\n"
                                 R"({"ENTRY": 1, "TEXT": "a"})"
                                 "\n"
                                 R"({"ENTRY": 2, "TEXT": "b"})"
                                 "\n")
                         .Status);
  const std::string changes =
      R"({"op": "delete", "index": "ByEntry", "key": [1]})"
      "\n"
      R"({"op": "insert", "values": {"ENTRY": 0, "TEXT": "z"}})"
      "\n"
      R"({"op": "update", "index": "ByEntry", "key": [3], "values": {"ENTRY": 9}})"
      "\n"
      R"({"op": "delete", "key": [2]})"
      "\n";
  const testing::TToolRun run = RunWithFile("apply", Table("LOG"), changes);
  EXPECT_EQ(kExitFailure, run.Status);
  EXPECT_THAT(run.Err, HasSubstr("line 4: the table has no primary key"));
  // The primary order of a table without a primary key is natural order; a
  // deleted slot is not reused, so the insert went to the end.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--natural"}}) {
    const std::vector<TJson> rows = Dump(Table("LOG"), args);
    std::vector<int> entries;
    for (const TJson& row : rows) entries.push_back(row["ENTRY"]);
    // Records 1, 3 and 4 in turn: 9 (updated in place), 2, then the inserted 0 at the end.
    EXPECT_EQ((std::vector<int>{9, 2, 0}), entries);
    ASSERT_FALSE(rows.empty());
    // The NOTE of the updated record survives, since the update changed only ENTRY.
    EXPECT_EQ("third", rows[0]["NOTE"]);
  }
  const std::vector<TJson> by_entry = Dump(Table("LOG"), {"--index", "ByEntry", "--with-recno"});
  std::vector<int> records;
  for (const TJson& row : by_entry) records.push_back(row["$recno"]);
  // ByEntry order 0, 2, 9 maps to records 4, 3 and 1.
  EXPECT_EQ((std::vector<int>{4, 3, 1}), records);
  ExpectVerified(Table("LOG"));
}

TEST_F(StrataToolRecords, DumpOptionsThatFindNothing) {
  CreateAllTypes();
  // An empty table dumps nothing, CSV only its header.
  EXPECT_TRUE(Dump(Table()).empty());
  testing::TToolRun run = RunTool({"dump", Table(), "--format", "csv"});
  EXPECT_EQ(kExitOk, run.Status);
  // The header line is the only line an empty table's CSV dump prints.
  EXPECT_EQ(1, std::count(run.Out.begin(), run.Out.end(), '\n'));
  run = RunTool({"dump", Table(), "--index", "NoSuchIndex"});
  EXPECT_EQ(kExitFailure, run.Status);
  EXPECT_THAT(run.Err, HasSubstr("Strata Engine Error # "));
  // A missing input file fails the load before any line is read.
  run = RunTool({"load", Table(), dir_ / "missing.jsonl"});
  EXPECT_EQ(kExitFailure, run.Status);
  EXPECT_THAT(run.Err, HasSubstr("cannot read"));
}

}  // namespace
}  // namespace strata::tool
