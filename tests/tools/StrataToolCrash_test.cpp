// `strata-tool apply` killed with SIGKILL at random points: afterwards the
// verifier either finds the table clean, and then it holds exactly the
// records of some first part of the change set, or it names the damage.
//
// STRATA_CRASH_RUNS sets the number of kills (a few by default; a hundred
// for the full run).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/ForkedChild.h"
#include "support/TestSize.h"
#include "tools/ToolTestTable.h"

namespace strata::tool {
namespace {

using testing::RunTool;
using TJson = nlohmann::json;

constexpr int kDefaultRuns = 8;
constexpr int kInserts = 120;
constexpr int kChildBoundMs = 120000;

const char* const kSchema = R"({
  "fields": [
    {"name": "ID", "type": "integer"},
    {"name": "NAME", "type": "string", "size": 20},
    {"name": "NOTE", "type": "memo"}
  ],
  "primaryKey": ["ID"],
  "indexes": [{"name": "ByName", "fields": ["NAME"], "caseInsensitive": true}],
  "blobBlockSize": 128
})";

int Runs() {
  return strata_test::SizeFromEnvironment("STRATA_CRASH_RUNS", kDefaultRuns);
}

// ID -> NAME and NOTE.
using TModel = std::map<int, std::string>;

std::string Entry(const std::string& name, const std::string& note) {
  return name + "|" + note;
}

class StrataToolCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "pristine");
    testing::CreateFromSchema(dir_ / "pristine", "NOTES", kSchema);
    // Inserts (every third with a note of several BLOB blocks), then updates
    // and deletes of some of them; the model after each prefix of the set.
    std::mt19937 random(7);
    TModel model;
    prefixes_.push_back(model);
    std::ostringstream lines;
    auto add = [&](const TJson& change) {
      lines << change.dump() << "\n";
      prefixes_.push_back(model);
    };
    for (int id = 1; id <= kInserts; ++id) {
      const std::string name = "Name " + std::to_string(id);
      const std::string note =
          id % 3 == 0 ? std::string(300, static_cast<char>('a' + id % 26)) : "";
      model[id] = Entry(name, note);
      TJson values = {{"ID", id}, {"NAME", name}};
      if (!note.empty()) values["NOTE"] = note;
      add({{"op", "insert"}, {"values", values}});
    }
    for (int id = 1; id <= kInserts; id += 2) {
      if (random() % 2 == 0) {
        model.erase(id);
        add({{"op", "delete"}, {"key", {id}}});
      } else {
        const std::string name = "Changed " + std::to_string(id);
        model[id] = Entry(name, "note");
        add({{"op", "update"}, {"key", {id}}, {"values", {{"NAME", name}, {"NOTE", "note"}}}});
      }
    }
    testing::WriteText(dir_ / "changes.jsonl", lines.str());
  }

  std::string Table() const { return dir_ / "work/NOTES"; }

  void Reset() {
    std::filesystem::remove_all(dir_ / "work");
    std::filesystem::copy(dir_ / "pristine", dir_ / "work");
  }

  // Runs apply in a child; kills it after delay unless it ended before.
  void ApplyKilledAfter(std::chrono::microseconds delay) {
    const std::vector<std::string> args = {"apply", Table(), dir_ / "changes.jsonl"};
    strata_test::TForkedChild child([&](strata_test::TForkedChild::TChannel&) {
      std::ostringstream out;
      std::ostringstream err;
      return RunStrataTool(args, out, err);
    });
    ASSERT_TRUE(child.Started());
    usleep(static_cast<useconds_t>(delay.count()));
    child.Kill();
    child.Wait(kChildBoundMs);
  }

  TModel Content() {
    const testing::TToolRun run = RunTool({"dump", Table()});
    EXPECT_EQ(kExitOk, run.Status) << run.Err;
    TModel content;
    std::istringstream lines(run.Out);
    for (std::string line; std::getline(lines, line);) {
      const TJson row = TJson::parse(line);
      content[row["ID"].get<int>()] =
          Entry(row["NAME"].get<std::string>(),
                row["NOTE"].is_string() ? row["NOTE"].get<std::string>() : "");
    }
    return content;
  }

  testing::TTempDir dir_;
  std::vector<TModel> prefixes_;
};

TEST_F(StrataToolCrashTest, KilledApplyLeavesAFirstPartOfTheChangesOrNamedDamage) {
  // How long a whole run takes, to spread the kills over it.
  Reset();
  const auto start = std::chrono::steady_clock::now();
  {
    strata_test::TForkedChild child([&](strata_test::TForkedChild::TChannel&) {
      std::ostringstream out;
      std::ostringstream err;
      return RunStrataTool({"apply", Table(), dir_ / "changes.jsonl"}, out, err);
    });
    ASSERT_EQ(kExitOk, child.Wait(kChildBoundMs));
  }
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  ASSERT_EQ(prefixes_.back(), Content());

  std::mt19937 random(11);
  std::uniform_int_distribution<int64_t> when(0, whole.count());
  int damaged = 0;
  for (int run = 0; run < Runs(); ++run) {
    Reset();
    const std::chrono::microseconds delay(when(random));
    ApplyKilledAfter(delay);
    const testing::TToolRun verify = RunTool({"verify", Table()});
    if (verify.Status != kExitOk) {
      // The damage is named: at least one problem line about a table file.
      EXPECT_NE(std::string::npos, (verify.Out + verify.Err).find("NOTES."))
          << "kill after " << delay.count() << " us: " << verify.Out << verify.Err;
      ++damaged;
      continue;
    }
    const TModel content = Content();
    bool is_prefix = false;
    for (const TModel& prefix : prefixes_) is_prefix = is_prefix || prefix == content;
    EXPECT_TRUE(is_prefix) << "kill after " << delay.count()
                           << " us: verified clean, but not a first part of the changes";
  }
  ::testing::Test::RecordProperty("damaged", damaged);
}

}  // namespace
}  // namespace strata::tool
