// Damaged tables through strata-tool: a write never spreads damage it finds
// in a header, verify names inconsistent field descriptors, a missing index
// file comes back with every index built from the records (and read-only
// commands never make it), and repair mends what a damaged index or BLOB
// header left. Every damaged table is made here from a sound one; each case
// states the bytes it changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/files/BlobHeader.h"
#include "engine/files/Codec.h"
#include "engine/files/FieldDescriptor.h"
#include "engine/files/IndexFileHeader.h"
#include "engine/files/TableHeader.h"
#include "tests/tools/ToolTestTable.h"

namespace strata::tool {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::RunTool;

constexpr int kRecords = 40;
constexpr int kUnusedSlot = 6;  // the well table has secondary indexes in slots 1 and 2
const std::string kCorrupt = "Strata Engine Error # " + std::to_string(STRATA_HEADERCORRUPT);

class DamagedTables : public ::testing::Test {
 protected:
  // The well table of ToolTestTable.h, optionally encrypted, with records
  // loaded by the tool (every fifth with a remark over several blocks).
  void CreateWell(bool encrypted = false) {
    std::string schema = testing::kWellSchema;
    if (encrypted) {
      schema.insert(schema.rfind('}'), R"(, "password": "sesame")");
      password_ = {"--password", "sesame"};
    }
    fs::create_directories(folder_);
    testing::CreateFromSchema(folder_, "WELL", schema);
    std::string lines;
    for (int i = 1; i <= kRecords; ++i) lines += Row(i) + "\n";
    ASSERT_EQ(kExitOk, Run("load", lines).Status);
  }

  static std::string Row(int i) {
    const std::string remark = i % 5 == 0 ? std::string(300, 'r') : "remark " + std::to_string(i);
    return R"({"UWI": "W)" + std::to_string(1000 + i) + R"(", "WELL_NAME": "Well )" +
           std::to_string(i % 9) + R"(", "REMARKS": ")" + remark + R"("})";
  }

  std::string Table() const { return folder_ + "/WELL"; }
  std::string File(const char* extension) const { return Table() + extension; }

  // A command on the table; text, when given, is its JSON lines file.
  testing::TToolRun Run(const std::string& command, const std::string& text = {}) {
    std::vector<std::string> args = {command, Table()};
    if (!text.empty()) {
      testing::WriteText(dir_ / "lines.jsonl", text);
      args.push_back(dir_ / "lines.jsonl");
    }
    args.insert(args.end(), password_.begin(), password_.end());
    return RunTool(args);
  }

  // The UWIs of a dump in the given order ("--natural" or "--index NAME").
  std::vector<std::string> Uwis(std::vector<std::string> order = {}) {
    order.insert(order.end(), password_.begin(), password_.end());
    return testing::DumpedUwis(Table(), order);
  }

  void ExpectVerified() {
    const testing::TToolRun run = Run("verify");
    EXPECT_EQ(kExitOk, run.Status) << run.Out << run.Err;
    EXPECT_EQ("OK\n", run.Out);
  }

  // Changes bytes of a file as stored (scrambled, for an encrypted table).
  void Patch(const char* extension, size_t offset, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> file = testing::ReadBytes(File(extension));
    ASSERT_LE(offset + bytes.size(), file.size());
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
    testing::WriteBytes(File(extension), file);
  }

  testing::TTempDir dir_;
  std::string folder_ = dir_.Path();  // the table's folder
  std::vector<std::string> password_;
};

// One non-zero byte in an unused index slot (byte 101, TemporaryIndex, of
// slot 6) used to pass verify and let the next write drop a secondary index.
TEST_F(DamagedTables, NoWriteChangesTheSetOfIndexes) {
  struct TCase {
    const char* Name;
    bool Encrypted;
    uint8_t Byte;
  };
  const TCase cases[] = {{"plain table, 0x01", false, 0x01}, {"encrypted table, 0xFF", true, 0xFF}};
  const std::vector<std::string> writes = {
      R"({"op": "insert", "values": {"UWI": "W9999", "WELL_NAME": "New"}})",
      R"({"op": "update", "key": ["W1001"], "values": {"WELL_NAME": "Renamed"}})",
      R"({"op": "delete", "key": ["W1002"]})"};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    folder_ = dir_ / (c.Encrypted ? "encrypted" : "plain");
    password_.clear();
    CreateWell(c.Encrypted);
    Patch(".IDX",
          TIndexFileHeader::DescriptorOffset(kUnusedSlot) + TIndexDescriptor::kOffTemporaryIndex,
          {c.Byte});
    const std::vector<uint8_t> damaged = testing::ReadBytes(File(".IDX"));

    const testing::TToolRun verify = Run("verify");
    EXPECT_EQ(kExitFailure, verify.Status);
    EXPECT_THAT(verify.Out, HasSubstr("index slot 6 is unused but holds non-zero bytes"));
    for (const std::string& write : writes) {
      SCOPED_TRACE(write);
      const testing::TToolRun run = Run("apply", write + "\n");
      EXPECT_EQ(kExitFailure, run.Status);
      EXPECT_THAT(run.Err, HasSubstr(kCorrupt));
      // Nothing of the index file changed, its secondary count least of all.
      EXPECT_EQ(damaged, testing::ReadBytes(File(".IDX")));
    }

    const testing::TToolRun repair = Run("repair");
    EXPECT_EQ(kExitOk, repair.Status) << repair.Out << repair.Err;
    EXPECT_THAT(repair.Out, HasSubstr("index \"ByName\" rebuilt: 40 keys"));
    EXPECT_THAT(repair.Out, HasSubstr("index \"ByWsn\" rebuilt: 40 keys"));
    EXPECT_EQ(damaged, testing::ReadBytes(File(".IDX.old")));
    ExpectVerified();
    for (const std::string& write : writes) EXPECT_EQ(kExitOk, Run("apply", write + "\n").Status);
    EXPECT_EQ(static_cast<size_t>(kRecords), Uwis({"--index", "ByName"}).size());
    ExpectVerified();
  }
}

TEST_F(DamagedTables, VerifyNamesInconsistentFieldDescriptors) {
  testing::CreateFromSchema(folder_, "WELL", R"({
    "fields": [
      {"name": "UWI", "type": "string", "size": 12},
      {"name": "AMOUNT", "type": "bcd", "decimals": 2},
      {"name": "NOTE", "type": "memo"}
    ],
    "primaryKey": ["UWI"]
  })");
  ASSERT_EQ(kExitOk, Run("load", R"({"UWI": "A", "AMOUNT": "1.25", "NOTE": "n"})"
                                 "\n")
                         .Status);
  ExpectVerified();
  const std::vector<uint8_t> sound = testing::ReadBytes(File(".DAT"));
  const auto descriptor = [](int field, int offset) {
    return TTableHeader::kSize + static_cast<size_t>(field - 1) * TFieldDescriptor::kSize +
           static_cast<size_t>(offset);
  };
  struct TCase {
    const char* Name;
    size_t Offset;
    uint8_t Byte;
    std::vector<std::string> Lines;
  };
  const TCase cases[] = {
      {"BCD physical decimals 2 -> 3",
       descriptor(2, TFieldDescriptor::kOffPhysicalDecimals),
       3,
       {"WELL.DAT: field 2 \"AMOUNT\": PhysicalDecimals is 3, Decimals is 2"}},
      {"memo type byte 3 -> 9 (bytes)",
       descriptor(3, TFieldDescriptor::kOffDataType),
       TypeBytes,
       {"WELL.DAT: field 3 \"NOTE\": subtype 22 does not belong to type 9",
        "WELL.DAT: field 3 \"NOTE\": PhysicalSize is 8, type 9 of size 0 takes 0"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    testing::WriteBytes(File(".DAT"), sound);
    Patch(".DAT", c.Offset, {c.Byte});
    const testing::TToolRun run = Run("verify");
    EXPECT_EQ(kExitFailure, run.Status);
    for (const std::string& line : c.Lines) EXPECT_THAT(run.Out, HasSubstr(line));
  }
}

// A header whose next block or page number lies far beyond the blocks or
// pages its file holds: a write used to grow the file to gigabytes. Changed:
// the BLOB header's NextBlockNumber (offset 13) to 3,000,000, or the index
// header's NextPageNumber (offset 9) to 900,000 (the inserts then need new
// pages).
TEST_F(DamagedTables, HeaderBeyondTheFileEndRefusesWrites) {
  struct TCase {
    const char* Extension;
    size_t Offset;
    int32_t Next;
    int Inserts;
    const char* Detail;
  };
  const TCase cases[] = {
      {".BLB", TBlobHeader::kOffNextBlockNumber, 3'000'000, 1,
       "NextBlockNumber 3000000 lies beyond the blocks the file holds"},
      {".IDX", TIndexFileHeader::kOffNextPageNumber, 900'000, 400,
       "NextPageNumber 900000 lies beyond the pages the file holds"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Extension);
    folder_ = dir_ / (c.Extension + 1);
    CreateWell();
    const auto inserts = [&](const std::string& prefix) {
      std::string lines;
      for (int i = 0; i < c.Inserts; ++i) {
        lines += R"({"op": "insert", "values": {"UWI": ")" + prefix + std::to_string(i) +
                 R"(", "WELL_NAME": "New", "REMARKS": "a new remark"}})" + "\n";
      }
      return lines;
    };
    const uintmax_t sound_size = fs::file_size(File(c.Extension));
    std::vector<uint8_t> next(4);
    EncodeI32LE(next.data(), c.Next);
    Patch(c.Extension, c.Offset, next);

    // The lines before the one that needs a new block or page are written.
    const testing::TToolRun run = Run("apply", inserts("N"));
    EXPECT_EQ(kExitFailure, run.Status);
    EXPECT_THAT(run.Err, HasSubstr(kCorrupt));
    EXPECT_THAT(run.Err, HasSubstr(c.Detail));
    EXPECT_EQ(sound_size, fs::file_size(File(c.Extension)));

    const testing::TToolRun repair = Run("repair");
    EXPECT_EQ(kExitOk, repair.Status) << repair.Out << repair.Err;
    ExpectVerified();
    EXPECT_EQ(kExitOk, Run("apply", inserts("M")).Status);
    EXPECT_LT(fs::file_size(File(c.Extension)), sound_size + 64 * 4096);
    ExpectVerified();
  }
}

TEST_F(DamagedTables, MissingIndexFile) {
  CreateWell();
  fs::remove(File(".IDX"));
  // Read-only commands report the missing file, name repair and make nothing.
  for (const char* command : {"info", "dump", "verify"}) {
    SCOPED_TRACE(command);
    const testing::TToolRun run = Run(command);
    EXPECT_EQ(kExitFailure, run.Status);
    EXPECT_THAT(run.Out + run.Err, HasSubstr("WELL.IDX: "));
    EXPECT_THAT(run.Out + run.Err, HasSubstr("the index file is missing; \"strata-tool repair\""));
    EXPECT_FALSE(fs::exists(File(".IDX")));
  }

  // A writer's open recreates it with every index it defines built from the
  // records: it used to hold an empty header that no later open accepted.
  ASSERT_EQ(kExitOk, Run("apply", R"({"op": "insert", "values": {"UWI": "W9999"}})"
                                  "\n")
                         .Status);
  ASSERT_TRUE(fs::exists(File(".IDX")));
  ExpectVerified();
  EXPECT_EQ(static_cast<size_t>(kRecords + 1), Uwis({"--natural"}).size());
  EXPECT_EQ(static_cast<size_t>(kRecords + 1), Uwis().size());

  // repair does the same without a write, and keeps no old file it never had.
  fs::remove(File(".IDX"));
  const testing::TToolRun repair = Run("repair");
  EXPECT_EQ(kExitOk, repair.Status) << repair.Out << repair.Err;
  EXPECT_THAT(repair.Out, HasSubstr("WELL.IDX was missing"));
  EXPECT_THAT(repair.Out, Not(HasSubstr("kept as")));
  ExpectVerified();
}

}  // namespace
}  // namespace strata::tool
