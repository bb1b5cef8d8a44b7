// `morvasync-cli sync --all --update --yes` killed with SIGKILL at random
// points of a run on the demo projects. After every kill the Target's
// tables open and the verifier finds each clean or names its damage; the
// Target restored from the run's backup with one `restore` command is
// byte-identical to the Target before the run, and when the kill came
// before the backup was complete (no backup folder, or one without its
// manifest, which `restore` refuses) nothing of the Target was changed;
// the Source is never touched.
//
// STRATA_CRASH_RUNS sets the number of kills (a hundred by default).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CliProcess.h"
#include "app/BackupManifest.h"
#include "app/SyncProjectFixture.h"
#include "app/cli/CliArguments.h"
#include "app/demo/DemoProjects.h"
#include "support/TestSize.h"

namespace morvasync::cli {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::RunCli;
using testing::TCliProcess;
using TFiles = std::map<std::string, std::string>;

constexpr int kDefaultRuns = 100;
// Small demo projects keep a run, and so the hundred kills, short.
constexpr demo::TDemoShape kShape{.Wells = 10};

int Runs() {
  return strata_test::SizeFromEnvironment("STRATA_CRASH_RUNS", kDefaultRuns);
}

// Where a kill landed, told by what it left in the backups folder.
enum class TKillPoint { BeforeBackup, DuringBackup, AfterBackup };

struct TOutcomes {
  std::map<TKillPoint, int> Points;
  int Clean = 0;
  int DamageNamed = 0;
};

class MorvaSyncCliCrashTest : public ::testing::Test {
 protected:
  MorvaSyncCliCrashTest() : temp_("morvasync-crash") {
    demo::WriteDemoProjects(temp_ / "pristine", kShape);
    fs::copy(temp_ / "pristine", temp_ / "work", fs::copy_options::recursive);
    source_ = temp_ / (std::string("work/") + demo::kDemoSourceFolder);
    target_ = temp_ / (std::string("work/") + demo::kDemoTargetFolder);
    backups_ = temp_ / "backups";
    source_before_ = morvasync::testing::ProjectFiles(source_);
    target_before_ = morvasync::testing::ProjectFiles(target_);
  }

  // A fresh Target and no backup, as before the first run.
  void Reset() {
    fs::remove_all(target_);
    fs::remove_all(backups_);
    fs::copy(temp_ / (std::string("pristine/") + demo::kDemoTargetFolder), target_,
             fs::copy_options::recursive);
  }

  std::vector<std::string> UpdateArguments() const {
    return {"sync",  "--source", source_, "--target", target_, "--report", temp_ / "MORVASYNC.TXT",
            "--all", "--update", "--yes", "--backup", backups_};
  }

  // The backup folder the run made, or empty text.
  std::string BackupFolder() const {
    std::error_code ec;
    if (!fs::is_directory(backups_, ec)) return {};
    std::vector<fs::path> folders{fs::directory_iterator(backups_), fs::directory_iterator()};
    EXPECT_LE(folders.size(), 1u);
    return folders.empty() ? std::string() : folders.front().string();
  }

  TFiles TargetFiles() const { return morvasync::testing::ProjectFiles(target_); }

  // Checks what one killed run left and counts it.
  void CheckAfterKill(const std::string& label, TOutcomes& outcomes) {
    SCOPED_TRACE(label);
    EXPECT_TRUE(morvasync::testing::ProjectFiles(source_) == source_before_)
        << "the Source was changed";
    // Every table opens; the verifier's findings each begin with the name
    // of the damaged file.
    const std::vector<std::string> findings = morvasync::testing::VerifyProject(target_);
    for (const std::string& finding : findings) {
      EXPECT_THAT(finding, ::testing::ContainsRegex("^[A-Z]+\\.(DAT|IDX|BLB): ")) << finding;
    }
    ++(findings.empty() ? outcomes.Clean : outcomes.DamageNamed);
    if (!findings.empty()) std::cout << label << ": " << findings.front() << std::endl;

    const std::string backup = BackupFolder();
    const bool complete = !backup.empty() && fs::exists(fs::path(backup) / kBackupManifestName);
    const TKillPoint point = backup.empty() ? TKillPoint::BeforeBackup
                             : complete     ? TKillPoint::AfterBackup
                                            : TKillPoint::DuringBackup;
    ++outcomes.Points[point];
    if (!complete) {
      // Nothing of the Target may change before its backup is complete.
      EXPECT_TRUE(TargetFiles() == target_before_) << "Target changed without a backup";
      if (backup.empty()) return;
      const testing::TCliRun refused =
          RunCli(temp_.Path(), {"restore", backup, "--target", target_});
      EXPECT_EQ(refused.Status, kExitFailed) << "an incomplete backup was restored";
      EXPECT_THAT(refused.Err, HasSubstr("is incomplete"));
      EXPECT_TRUE(TargetFiles() == target_before_);
      return;
    }
    const testing::TCliRun restore = RunCli(temp_.Path(), {"restore", backup, "--target", target_});
    EXPECT_EQ(restore.Status, kExitOk) << restore.Err;
    EXPECT_TRUE(TargetFiles() == target_before_) << "the restored Target differs";
  }

  strata_test::TTempFolder temp_;
  std::string source_;
  std::string target_;
  std::string backups_;
  TFiles source_before_;
  TFiles target_before_;
};

TEST_F(MorvaSyncCliCrashTest, AKilledUpdateLeavesATargetItsBackupRestoresAndTheSourceUntouched) {
  // How long a whole run takes, to spread the kills over it.
  Reset();
  const auto start = std::chrono::steady_clock::now();
  const testing::TCliRun whole_run = RunCli(temp_.Path(), UpdateArguments());
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  ASSERT_EQ(whole_run.Status, kExitOk) << whole_run.Err;
  ASSERT_TRUE(TargetFiles() != target_before_);
  TOutcomes outcomes;
  CheckAfterKill("a whole run", outcomes);

  std::mt19937 random(13);
  std::uniform_int_distribution<int64_t> when(0, whole.count());
  outcomes = {};
  for (int run = 0; run < Runs() && !HasFailure(); ++run) {
    Reset();
    const std::chrono::microseconds delay(when(random));
    {
      TCliProcess process(temp_.Path(), UpdateArguments());
      std::this_thread::sleep_for(delay);
      process.Signal(SIGKILL);
      process.Wait();
    }
    CheckAfterKill("kill after " + std::to_string(delay.count()) + " us", outcomes);
  }
  std::cout << "Killed " << Runs() << " update runs (a whole run took " << whole.count()
            << " us): " << outcomes.Points[TKillPoint::BeforeBackup] << " before the backup, "
            << outcomes.Points[TKillPoint::DuringBackup] << " during it, "
            << outcomes.Points[TKillPoint::AfterBackup] << " after it; Target tables "
            << outcomes.Clean << " clean, " << outcomes.DamageNamed << " with damage named"
            << std::endl;
  RecordProperty("before_backup", outcomes.Points[TKillPoint::BeforeBackup]);
  RecordProperty("during_backup", outcomes.Points[TKillPoint::DuringBackup]);
  RecordProperty("after_backup", outcomes.Points[TKillPoint::AfterBackup]);
  RecordProperty("damage_named", outcomes.DamageNamed);
}

}  // namespace
}  // namespace morvasync::cli
