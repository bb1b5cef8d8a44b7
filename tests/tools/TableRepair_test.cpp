// strata-tool repair after a writer was killed: a forked child applies a run
// of inserts, updates and deletes and is killed at a random moment; repair
// then leaves a table that verifies clean, with every live record found in
// every index order. Rounds build on each other, so damage left by one kill
// meets the next writer only after repair mended it.
#include "tools/lib/TableRepair.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/files/Codec.h"
#include "engine/files/FieldDescriptor.h"
#include "engine/files/RecordImage.h"
#include "engine/files/TableHeader.h"
#include "support/ForkedChild.h"
#include "tests/tools/ToolTestTable.h"

namespace strata::tool {
namespace {

using strata_test::TForkedChild;
using ::testing::HasSubstr;
using testing::RunTool;

constexpr int kLoaded = 60;   // records before the first writer, each with a remark
constexpr int kRounds = 12;   // killed writers
constexpr int kInserts = 40;  // per round
constexpr int kDeletes = 4;   // loaded records deleted per round (their remarks are freed)

std::string LoadedUwi(int i) {
  return "L" + std::to_string(1000 + i);
}

// A round's change set. Values of BLOB fields are not written: a writer
// killed between a record and its new BLOB blocks leaves a value no repair
// can restore (repair names such a record, which the next test shows).
std::string Changes(int round) {
  std::string lines;
  for (int i = 0; i < kInserts; ++i) {
    const std::string uwi = "R" + std::to_string(round) + "-" + std::to_string(i);
    lines += R"({"op": "insert", "values": {"UWI": ")" + uwi + R"(", "WELL_NAME": "Round )" +
             std::to_string(round) + R"("}})" + "\n";
    if (i % 3 == 0) {
      lines += R"({"op": "update", "key": [")" + uwi + R"("], "values": {"WELL_NAME": "Moved )" +
               std::to_string(i % 5) + R"("}})" + "\n";
    }
    if (i % 4 == 0 && i / 4 < kDeletes) {
      lines +=
          R"({"op": "delete", "key": [")" + LoadedUwi(round * kDeletes + i / 4) + R"("]})" + "\n";
    }
  }
  return lines;
}

class TableRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::CreateFromSchema(dir_.Path(), "WELL", testing::kWellSchema);
    std::string lines;
    for (int i = 0; i < kLoaded; ++i) {
      lines += R"({"UWI": ")" + LoadedUwi(i) + R"(", "WELL_NAME": "Loaded )" +
               std::to_string(i % 7) + R"(", "REMARKS": ")" +
               std::string(static_cast<size_t>(40 + i * 9), 'm') + R"("})" + "\n";
    }
    testing::WriteText(dir_ / "load.jsonl", lines);
    ASSERT_EQ(kExitOk, RunTool({"load", Table(), dir_ / "load.jsonl"}).Status);
  }

  std::string Table() const { return dir_ / "WELL"; }

  // The UWIs of a dump in one order, sorted.
  std::vector<std::string> SortedUwis(const std::vector<std::string>& order) {
    std::vector<std::string> uwis = testing::DumpedUwis(Table(), order);
    std::sort(uwis.begin(), uwis.end());
    return uwis;
  }

  testing::TTempDir dir_;
};

TEST_F(TableRepairTest, RepairAfterAKilledWriterLeavesASoundTable) {
  // A first writer runs to its end: how long it takes (slow under the
  // sanitizers, fast in optimised builds) bounds when later writers are
  // killed, so that the kills land inside the run in every build.
  const std::string first_changes = dir_ / "changes-first.jsonl";
  testing::WriteText(first_changes, Changes(kRounds));
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(kExitOk, RunTool({"apply", Table(), first_changes}).Status);
  const auto full_run = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  std::mt19937 random(20261213);
  std::uniform_int_distribution<int> kill_after(0, static_cast<int>(full_run.count()));
  int killed = 0;
  for (int round = 0; round < kRounds; ++round) {
    const int delay_ms = kill_after(random);
    SCOPED_TRACE("round " + std::to_string(round) + ", killed after " + std::to_string(delay_ms) +
                 " ms");
    const std::string changes = dir_ / ("changes" + std::to_string(round) + ".jsonl");
    testing::WriteText(changes, Changes(round));
    {
      const std::string table = Table();
      TForkedChild writer([&](TForkedChild::TChannel& channel) {
        if (channel.Receive() != 'g') return 3;
        return RunTool({"apply", table, changes}).Status;
      });
      ASSERT_TRUE(writer.Started());
      ASSERT_TRUE(writer.Send('g'));
      // The writer either finished in time or is killed as the scope ends.
      if (writer.Wait(delay_ms) == -1) ++killed;
    }

    const testing::TToolRun repair = RunTool({"repair", Table()});
    ASSERT_EQ(kExitOk, repair.Status) << repair.Out << repair.Err;
    EXPECT_THAT(repair.Out, HasSubstr("OK\n"));
    const testing::TToolRun verify = RunTool({"verify", Table()});
    ASSERT_EQ("OK\n", verify.Out) << verify.Err;

    const std::vector<std::string> natural = SortedUwis({"--natural"});
    EXPECT_LE(static_cast<size_t>(kLoaded - (round + 1) * kDeletes), natural.size());
    EXPECT_EQ(natural, SortedUwis({}));
    EXPECT_EQ(natural, SortedUwis({"--index", "ByName"}));
    EXPECT_EQ(natural, SortedUwis({"--index", "ByWsn"}));
    EXPECT_TRUE(std::adjacent_find(natural.begin(), natural.end()) == natural.end());
  }
  EXPECT_LT(0, killed);
}

// A record whose new BLOB value never reached the BLOB file (its reference
// names block 9999 after the change here) is named and kept; nothing else is
// lost and repair exits 1.
TEST_F(TableRepairTest, RecordWithABrokenBlobChainIsNamedNotDeleted) {
  const std::string data_file = dir_ / "WELL.DAT";
  std::vector<uint8_t> bytes = testing::ReadBytes(data_file);
  // Record 3's REMARKS reference: after the field's null flag at offset 96
  // of the 105-byte record, the first block number.
  constexpr int kFields = 7;
  constexpr size_t kRecordSize = 105;
  constexpr size_t kRemarksOffset = 96;
  const size_t record = TTableHeader::kSize + kFields * TFieldDescriptor::kSize + 2 * kRecordSize;
  EncodeI32LE(&bytes[record + kRemarksOffset + 1], 9999);
  testing::WriteBytes(data_file, bytes);

  const testing::TToolRun repair = RunTool({"repair", Table()});
  EXPECT_EQ(kExitFailure, repair.Status);
  EXPECT_THAT(repair.Out, HasSubstr("not mended: record 3: BLOB field \"REMARKS\": the chain links "
                                    "to block 9999, beyond the file; the record is kept as it is"));
  // Still live, with its keys in every index.
  EXPECT_EQ(RecordLive, testing::ReadBytes(data_file)[record]);
  for (const char* index : {"primary index", "index \"ByName\"", "index \"ByWsn\""}) {
    EXPECT_THAT(repair.Out, HasSubstr(std::string(index) + " rebuilt: 60 keys"));
  }
}

}  // namespace
}  // namespace strata::tool
