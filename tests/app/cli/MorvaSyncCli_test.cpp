// morvasync-cli run as a process on generated projects: what a report-only
// and an update run do to the Target, the messages on standard error, the
// exit statuses, the backup and its restore, and the JSON listing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CliProcess.h"
#include "app/BackupManifest.h"
#include "app/ProjectSynchronizer.h"
#include "app/RecordingView.h"
#include "app/ReportLines.h"
#include "app/RunConfirmation.h"
#include "app/SyncProjectFixture.h"
#include "app/SyncSetup.h"
#include "app/cli/CliArguments.h"
#include "app/cli/TerminalPrompts.h"
#include "app/demo/DemoProjects.h"
#include "components/StrataDatabase.h"
#include "components/StrataSession.h"
#include "components/StrataTable.h"
#include "engine/DataDirectory.h"
#include "engine/DataSession.h"
#include "engine/DataTable.h"

namespace morvasync::cli {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::RunCli;
using testing::TCliProcess;
using testing::TCliRun;
using TFiles = std::map<std::string, std::string>;

// The waiting loop checks this often whether the report file has appeared.
constexpr auto kPollPause = std::chrono::milliseconds(1);
// The upper bound on waiting for the run to start. If the report has not appeared by then, the
// signal is sent anyway, and the checks after it report what went wrong.
constexpr auto kStartBound = std::chrono::seconds(60);
// Time for a signal to reach the command line before it may go on.
constexpr auto kSignalPause = std::chrono::milliseconds(200);

// The report's lines (CR LF line ends).
std::vector<std::string> ReportLinesOf(const std::string& path) {
  // The report is split only at CR LF pairs. Text after the last pair is dropped, so "A\r\nB\r\n"
  // gives {"A","B"} while "A\r\nB" gives only {"A"}.
  const std::string text = strata_test::ReadFile(path);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The detail lines of a report with the tag of their section.
std::vector<std::pair<std::string, std::string>> DetailLines(
    const std::vector<std::string>& lines) {
  // Each kept line is paired with the tag of the latest section banner. Lines before the first
  // banner would get an empty tag.
  std::vector<std::pair<std::string, std::string>> details;
  std::string tag;
  for (const std::string& line : lines) {
    // rfind with position 0 only tests for a prefix: it matches when the line begins with the
    // banner, and the rest of the line becomes the tag.
    if (line.rfind(kSectionBanner, 0) == 0) tag = line.substr(kSectionBanner.size());
    // Value lines start with the well number; definitions and zones added
    // end with "Added".
    const bool value_line = !line.empty() && line[0] == '[';
    // Both conditions are required, so a line ending in " Added" without " - " is not kept. The
    // zone form "ZONE: name - value  Added" also passes this test.
    const bool addition = line.ends_with(" Added") && line.find(" - ") != std::string::npos;
    if (value_line || addition) details.emplace_back(tag, line);
  }
  return details;
}

// A table of a project held open by this process (another process than the
// command line's): shared, or exclusively.
class THeldTable {
 public:
  // Session, database and table all share the session name "Holder", and the database is pointed
  // at the project's DB folder. Opening the table therefore takes a lock as a program other than
  // the command line would, shared or exclusive according to `exclusive`.
  THeldTable(const std::string& project, const std::string& table, bool exclusive)
      : session_(this), database_(this), table_(this) {
    session_.SetSessionName("Holder");
    database_.SetSessionName("Holder");
    database_.SetDatabaseName("Holder");
    database_.SetDirectory(project + "/DB");
    table_.SetSessionName("Holder");
    table_.SetDatabaseName("Holder");
    table_.SetTableName(table);
    table_.SetExclusive(exclusive);
    table_.Open();
  }
  // Closes in the reverse order of opening: the table first, then its database, then the session.
  ~THeldTable() {
    table_.Close();
    database_.Close();
    session_.Close();
  }

 private:
  strata::TStrataSession session_;
  strata::TStrataDatabase database_;
  strata::TStrataTable table_;
};

// A table's write lock held by this process, as another program holds it
// while it changes the table: readers elsewhere wait for it.
class TWriteLockedTable {
 public:
  // Works through the engine directly rather than through the components. session_ is declared
  // before directory_, so the session already exists when its OpenDataDirectory call runs here.
  TWriteLockedTable(const std::string& project, const std::string& table)
      : directory_(session_.OpenDataDirectory("Locker", project + "/DB")) {
    strata::TSharedTable* shared = nullptr;
    // A nonzero result is recorded as a test failure. `shared` then stays null, and no lock is
    // taken.
    EXPECT_EQ(directory_.OpenSharedTable(table, {}, shared), 0);
    // If the shared table is not a TDataTable, the cast gives null and the table is neither locked
    // nor closed later.
    table_ = dynamic_cast<strata::TDataTable*>(shared);
    if (table_ != nullptr) table_->WriteLockTable();
  }
  ~TWriteLockedTable() {
    // Release only unlocks while the lock is still held, so the destructor may follow an explicit
    // Release without unlocking twice.
    Release();
    // The table is closed before its directory, and the directory before the session goes away
    // with the object.
    if (table_ != nullptr) directory_.CloseSharedTable(table_, false);
    session_.CloseDataDirectory(&directory_);
  }
  TWriteLockedTable(const TWriteLockedTable&) = delete;
  TWriteLockedTable& operator=(const TWriteLockedTable&) = delete;

  void Release() {
    if (table_ != nullptr && table_->IsWriteLocked()) table_->WriteUnlockTable();
  }

 private:
  strata::TDataSession session_;
  strata::TDataDirectory& directory_;
  strata::TDataTable* table_ = nullptr;
};

class MorvaSyncCliTest : public ::testing::Test {
 protected:
  // The demo projects are generated once; every test works on a copy.
  static void SetUpTestSuite() {
    // Generated once for the whole suite and deleted in TearDownTestSuite. Each test copies it, so
    // no test sees another's changes.
    pristine_ = new strata_test::TTempFolder("morvasync-cli-demo");
    demo::WriteDemoProjects(pristine_->Path());
  }
  static void TearDownTestSuite() {
    delete pristine_;
    pristine_ = nullptr;
  }

  MorvaSyncCliTest() : temp_("morvasync-cli") {
    // temp_ is also the folder handed to RunCli, so the child's settings folder is temp_/config.
    // The default report and default backups therefore land under temp_/config/morvasync.
    fs::copy(pristine_->Path(), temp_.Path(), fs::copy_options::recursive);
    source_ = temp_ / demo::kDemoSourceFolder;
    target_ = temp_ / demo::kDemoTargetFolder;
    report_ = temp_ / "report/MORVASYNC.TXT";
  }

  // The extra arguments follow Source, Target and report, so a test adds only its data choices and
  // modes.
  std::vector<std::string> SyncArguments(std::vector<std::string> extra) const {
    std::vector<std::string> arguments = {"sync",  "--source", source_, "--target",
                                          target_, "--report", report_};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
  }
  TCliRun Sync(std::vector<std::string> extra) const {
    return RunCli(temp_.Path(), SyncArguments(std::move(extra)));
  }
  TFiles TargetFiles() const { return morvasync::testing::ProjectFiles(target_); }
  std::vector<std::string> Report() const { return ReportLinesOf(report_); }

  static strata_test::TTempFolder* pristine_;
  strata_test::TTempFolder temp_;
  std::string source_;
  std::string target_;
  std::string report_;
};

// Stays null outside a suite run; only SetUpTestSuite fills it.
strata_test::TTempFolder* MorvaSyncCliTest::pristine_ = nullptr;

TEST_F(MorvaSyncCliTest, ReportOnlyRunLeavesTheTargetByteIdentical) {
  const TFiles before = TargetFiles();
  // Without --update, the run only reports. The Target's files are compared byte for byte before
  // and after.
  const TCliRun run = Sync({"--all"});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_TRUE(TargetFiles() == before);
  const std::vector<std::string> lines = Report();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), kEndOfReport);
  EXPECT_THAT(lines, ::testing::Contains("REPORT ONLY MODE - DB WILL NOT BE MODIFIED"));
  EXPECT_THAT(DetailLines(lines), Not(IsEmpty()));
  // No backup without an update.
  EXPECT_FALSE(fs::exists(temp_ / "config/morvasync/backups"));
  EXPECT_THAT(run.Out, HasSubstr("Report written to " + report_));
}

TEST_F(MorvaSyncCliTest, UpdateChangesTheTargetAndASecondRunFindsNothingMore) {
  const TFiles before = TargetFiles();
  const TCliRun update = Sync({"--all", "--update", "--yes"});
  ASSERT_EQ(update.Status, kExitOk) << update.Err;
  EXPECT_TRUE(TargetFiles() != before);
  EXPECT_THAT(morvasync::testing::VerifyProject(target_), IsEmpty());
  const std::vector<std::string> first = Report();
  EXPECT_THAT(DetailLines(first), Not(IsEmpty()));
  EXPECT_EQ(first.back(), kEndOfReport);

  // The second run reports only. After the update it must find no detail lines, and its JSON
  // listing must be empty text.
  const TCliRun again = Sync({"--all", "--json", temp_ / "again.jsonl"});
  ASSERT_EQ(again.Status, kExitOk) << again.Err;
  EXPECT_THAT(DetailLines(Report()), IsEmpty());
  EXPECT_EQ(strata_test::ReadFile(temp_ / "again.jsonl"), "");
}

TEST_F(MorvaSyncCliTest, UpdateTakesABackupFirstAndRestoreGivesTheTablesBack) {
  const TFiles before = TargetFiles();
  const std::string backups = temp_ / "backups";
  // Only --wells and --locations are chosen, so the backup should hold just the WELL and LOCAT
  // tables, three files each, plus the manifest.
  const TCliRun update = Sync({"--wells", "--locations", "--update", "--yes", "--backup", backups});
  ASSERT_EQ(update.Status, kExitOk) << update.Err;
  ASSERT_TRUE(TargetFiles() != before);

  // One new folder holding the tables the two steps may change; the report
  // and the notes name it.
  std::vector<fs::path> folders{fs::directory_iterator(backups), fs::directory_iterator()};
  ASSERT_EQ(folders.size(), 1u);
  const std::string backup = folders.front().string();
  // The fifth report line names the backup folder.
  EXPECT_EQ(Report()[4], "Target Backup : " + backup);
  EXPECT_THAT(update.Out, HasSubstr("Target tables backed up to " + backup));
  std::vector<std::string> copied;
  for (const auto& entry : fs::directory_iterator(backup)) {
    copied.push_back(entry.path().filename().string());
  }
  // Sorted so the comparison does not depend on the order the directory listing returns.
  std::sort(copied.begin(), copied.end());
  EXPECT_THAT(copied, ElementsAreArray({kBackupManifestName, "LOCAT.BLB", "LOCAT.DAT", "LOCAT.IDX",
                                        "WELL.BLB", "WELL.DAT", "WELL.IDX"}));
  for (const std::string& name : copied) {
    if (name == kBackupManifestName) continue;
    // Each copied table file must equal the Target's file from before the update, looked up by its
    // bare file name.
    EXPECT_EQ(strata_test::ReadFile(backup + "/" + name), before.at(name)) << name;
  }

  {
    // Another process has a table open: nothing is restored.
    THeldTable held(target_, "WELL", false);
    const TFiles updated = TargetFiles();
    const TCliRun refused = RunCli(temp_.Path(), {"restore", backup, "--target", target_});
    EXPECT_EQ(refused.Status, kExitFailed);
    EXPECT_THAT(refused.Err, HasSubstr("open in another program"));
    EXPECT_TRUE(TargetFiles() == updated);
  }
  {
    // A damaged backup is refused before the Target is touched.
    const std::string damaged = temp_ / "damaged";
    fs::copy(backup, damaged);
    // WELL.DAT cut to half its size; the manifest stays, so the refusal must come from checking
    // the tables.
    fs::resize_file(damaged + "/WELL.DAT", fs::file_size(damaged + "/WELL.DAT") / 2);
    const TFiles updated = TargetFiles();
    const TCliRun refused = RunCli(temp_.Path(), {"restore", damaged, "--target", target_});
    EXPECT_EQ(refused.Status, kExitFailed);
    EXPECT_THAT(refused.Err, HasSubstr("nothing was restored"));
    EXPECT_TRUE(TargetFiles() == updated);
  }
  {
    // A copy cut short (no manifest yet) is no backup to restore from.
    const std::string partial = temp_ / "partial";
    fs::copy(backup, partial);
    // With the manifest gone, the copy counts as an interrupted backup and is refused as
    // incomplete.
    fs::remove(partial + "/" + kBackupManifestName);
    const TFiles updated = TargetFiles();
    const TCliRun refused = RunCli(temp_.Path(), {"restore", partial, "--target", target_});
    EXPECT_EQ(refused.Status, kExitFailed);
    EXPECT_THAT(refused.Err, HasSubstr("is incomplete"));
    EXPECT_TRUE(TargetFiles() == updated);
  }
  const TCliRun restore = RunCli(temp_.Path(), {"restore", backup, "--target", target_});
  ASSERT_EQ(restore.Status, kExitOk) << restore.Err;
  EXPECT_TRUE(TargetFiles() == before);
  // Two tables, WELL and LOCAT, as in the backup listed above.
  EXPECT_THAT(restore.Out, HasSubstr("Verified 2 restored table(s)"));
}

TEST_F(MorvaSyncCliTest, ABackupThatCannotBeWrittenStopsTheUpdateBeforeAnyChange) {
  // A regular file where the backup folder should go, so the folder cannot be created under it.
  strata_test::WriteFile(temp_ / "not-a-folder", "x");
  const TFiles before = TargetFiles();
  const TCliRun run = Sync({"--wells", "--update", "--yes", "--backup", temp_ / "not-a-folder"});
  EXPECT_EQ(run.Status, kExitFailed);
  EXPECT_TRUE(TargetFiles() == before);
  // The failure comes before the report is written, and the core's message is the last line on
  // standard error.
  EXPECT_FALSE(fs::exists(report_));
  const std::vector<std::string> lines = run.ErrLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines.back(), HasSubstr("morvasync: Cannot create the backup folder"));
}

TEST_F(MorvaSyncCliTest, NoBackupUpdatesWithoutACopy) {
  const TCliRun run = Sync({"--wells", "--update", "--yes", "--no-backup"});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  // With --no-backup, neither the default backups folder nor a backup line in the report may
  // appear.
  EXPECT_FALSE(fs::exists(temp_ / "config/morvasync/backups"));
  EXPECT_THAT(Report(), Not(::testing::Contains(HasSubstr("Target Backup"))));
}

TEST_F(MorvaSyncCliTest, TheDefaultBackupFolderIsBesideTheSettingsFile) {
  const TCliRun run = Sync({"--wells", "--update", "--yes"});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  const std::string backups = temp_ / "config/morvasync/backups";
  ASSERT_TRUE(fs::is_directory(backups));
  // Exactly one dated backup folder per update run.
  EXPECT_EQ(std::distance(fs::directory_iterator(backups), fs::directory_iterator()), 1);
  // The command line writes no settings file.
  EXPECT_FALSE(fs::exists(temp_ / "config/morvasync/MorvaSync.ini"));
}

TEST_F(MorvaSyncCliTest, TheDefaultReportGoesToTheSettingsFolderWhichIsCreated) {
  // No --report is given, so the report goes to the default place under the settings folder, which
  // did not exist before the run.
  const TCliRun run =
      RunCli(temp_.Path(), {"sync", "--source", source_, "--target", target_, "--wells"});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  const std::string report = temp_ / "config/morvasync/MORVASYNC.TXT";
  EXPECT_EQ(ReportLinesOf(report).back(), kEndOfReport);
  EXPECT_FALSE(fs::exists(temp_ / "config/morvasync/MorvaSync.ini"));
}

TEST_F(MorvaSyncCliTest, TheJsonListingAndTheReportDescribeTheSameDifferences) {
  const std::string json = temp_ / "differences.jsonl";
  const TCliRun run = Sync({"--all", "--json", json});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  const auto details = DetailLines(Report());
  std::vector<nlohmann::json> objects;
  std::istringstream in(strata_test::ReadFile(json));
  for (std::string line; std::getline(in, line);) objects.push_back(nlohmann::json::parse(line));
  // The JSON objects and the report's detail lines must match one to one and in the same order;
  // the i-th object describes the i-th line.
  ASSERT_EQ(objects.size(), details.size());
  ASSERT_FALSE(objects.empty());
  std::map<std::string, int> steps;
  for (size_t i = 0; i < objects.size(); ++i) {
    const nlohmann::json& o = objects[i];
    EXPECT_EQ(o["step"], details[i].first) << i;
    const std::string name = o["name"], uwi = o["uwi"], old_value = o["old"], new_value = o["new"];
    const std::string action = o["action"];
    ++steps[details[i].first];
    // The line shows the record's well number of one side and the same
    // texts, as a field or an item line, or an addition.
    std::vector<std::string> candidates;
    // A line shows the well number of only one side, so both numbers are tried in each of the
    // three line shapes. With the two addition shapes this makes eight candidates, and the detail
    // line must equal one of them.
    for (const int32_t wsn : {o["source_wsn"].get<int32_t>(), o["target_wsn"].get<int32_t>()}) {
      candidates.push_back(FieldChangeLine(wsn, uwi, name, old_value, new_value));
      candidates.push_back(ItemChangeLine(wsn, uwi, name, old_value, new_value));
      candidates.push_back(ItemChangeLine(wsn, uwi, name, "ADDED", new_value));
    }
    candidates.push_back(name + " - " + new_value + " Added");
    candidates.push_back("ZONE: " + name + " - " + new_value + "  Added");
    EXPECT_THAT(candidates, ::testing::Contains(details[i].second)) << i;
    EXPECT_THAT(action, ::testing::AnyOf("updated", "added")) << i;
  }
  // The demo's differences reach every step.
  for (const char* step : {"WELL", "LOC", "NEWTOPS", "TOPS", "NEWZONES"}) {
    EXPECT_GT(steps[step], 0) << step;
  }
  // At least eight different section tags must carry details, beyond the five named above.
  EXPECT_GE(steps.size(), 8u);
}

// --- standard error and exit statuses

TEST_F(MorvaSyncCliTest, WrongUsageAndRefusedStartsExitWithTwo) {
  const struct {
    const char* Name;
    std::vector<std::string> Arguments;
    const char* Err;
  } cases[] = {
      {"unknown option", {"sync", "--frobnicate"}, "morvasync-cli: unknown option --frobnicate"},
      {"unknown command", {"resync"}, "morvasync-cli: unknown command resync"},
      {"update without --yes on a pipe", SyncArguments({"--wells", "--update"}),
       "morvasync-cli: refusing to update without --yes"},
      {"nothing selected", SyncArguments({}), "morvasync: Nothing Selected To Update"},
      {"no Source project",
       {"sync", "--target", target_, "--wells"},
       "morvasync: Select Source Project"},
      {"not a project",
       {"sync", "--source", temp_ / "missing", "--target", target_, "--wells"},
       "morvasync: Unable to find folder"},
  };
  for (const auto& c : cases) {
    const TFiles before = TargetFiles();
    const TCliRun run = RunCli(temp_.Path(), c.Arguments);
    EXPECT_EQ(run.Status, kExitUsage) << c.Name;
    EXPECT_THAT(run.Err, HasSubstr(c.Err)) << c.Name;
    EXPECT_TRUE(TargetFiles() == before) << c.Name;
  }
}

TEST_F(MorvaSyncCliTest, ATargetTableHeldExclusivelyByAnotherProcessEndsTheRunWithOne) {
  // Held exclusively for the whole test, so both the report-only pass and the update pass must
  // fail with an engine error as the last line on standard error.
  THeldTable held(target_, "WELL", true);
  for (const bool update : {false, true}) {
    std::vector<std::string> extra = {"--wells"};
    if (update) extra.insert(extra.end(), {"--update", "--yes"});
    const TCliRun run = Sync(extra);
    EXPECT_EQ(run.Status, kExitFailed) << update;
    const std::vector<std::string> lines = run.ErrLines();
    ASSERT_FALSE(lines.empty()) << update;
    EXPECT_THAT(lines.back(), ::testing::StartsWith("morvasync: Strata Engine Error # ")) << update;
  }
}

TEST_F(MorvaSyncCliTest, SigintOrSigtermDuringARunAbortsItWithThree) {
  for (const int signal_number : {SIGINT, SIGTERM}) {
    // The report is removed first, so its appearance signals that this iteration's run has
    // started.
    fs::remove(report_);
    // The run waits for the well header table while this process holds its
    // write lock: the signal surely comes in the middle of the run.
    TWriteLockedTable locked(target_, "WELL");
    TCliProcess process(temp_.Path(), SyncArguments({"--wells", "--locations"}));
    const auto bound = std::chrono::steady_clock::now() + kStartBound;
    while (!fs::exists(report_) && std::chrono::steady_clock::now() < bound) {
      std::this_thread::sleep_for(kPollPause);
    }
    process.Signal(signal_number);
    // The lock is kept a while after the signal, so the run is still waiting when the signal
    // arrives. Releasing the lock then lets the run continue far enough to notice it.
    std::this_thread::sleep_for(kSignalPause);
    locked.Release();
    const TCliRun run = process.Wait();
    EXPECT_EQ(run.Status, kExitAborted) << signal_number << run.Err;
    const std::vector<std::string> lines = Report();
    ASSERT_FALSE(lines.empty()) << signal_number;
    EXPECT_EQ(lines.back(), kProcessAborted) << signal_number;
    // The well header section ends with its count and no section follows.
    EXPECT_THAT(lines, ::testing::Contains("0 Well Headers Updated")) << signal_number;
    EXPECT_THAT(lines, Not(::testing::Contains(kSectionBanner + "LOC"))) << signal_number;
    // The tables were closed cleanly.
    EXPECT_THAT(morvasync::testing::VerifyProject(target_), IsEmpty()) << signal_number;
  }
}

// Records the core's message boxes as the command line shows them.
class TRecordingPrompts : public IUserPrompts {
 public:
  // Uses the same prefix and one-line form as the command line's standard error, so the two line
  // lists can be compared directly.
  void ErrorMsg(const std::string& message) override {
    Lines.push_back(kMessagePrefix + OneLine(message));
  }
  void WarningMsg(const std::string& message) override { ErrorMsg(message); }
  // Always answers yes, so the run goes on, and records the answer as " [Yes]".
  bool GetYesNo(const std::string& heading, const std::string& message) override {
    Lines.push_back(kMessagePrefix + OneLine(heading) + ": " + OneLine(message) + " [Yes]");
    return true;
  }
  bool GetOKCancel(const std::string& heading, const std::string& message) override {
    Lines.push_back(kMessagePrefix + OneLine(heading) + ": " + OneLine(message) + " [OK]");
    return true;
  }
  std::vector<std::string> Lines;
};

TEST(MorvaSyncCliMessages, StandardErrorShowsExactlyTheMessageBoxesOfTheCore) {
  // Projects of different names whose Target location table predates the
  // change date: a question before the run and a warning during it.
  strata_test::TTempFolder temp("morvasync-cli-messages");
  const std::string source = temp / "North";
  const std::string target = temp / "South";
  morvasync::testing::CreateProject(source, "North Field");
  // The Target's project file gives a different name from the Source's, which raises the question
  // before the run.
  morvasync::testing::CreateProjectTables(target, {.LocationChangeDate = false});
  strata_test::WriteFile(target + "/South.ini", "[PROJDEF]\r\nProjectName=South Field\r\n");

  // The same run in this process, its message boxes recorded.
  TSyncSetup setup;
  ASSERT_EQ(setup.ChooseProject(TProjectSide::Source, source), TProjectCheck::Ok);
  ASSERT_EQ(setup.ChooseProject(TProjectSide::Target, target), TProjectCheck::Ok);
  setup.SetOptions({.Well = true, .Loc = true});
  TRecordingPrompts prompts;
  // ConfirmRun records the question asked before the run; true means the run may go ahead.
  ASSERT_TRUE(ConfirmRun(setup.Choice(), prompts));
  {
    // A local subclass of the recording view whose Prompts returns the recorder, so the
    // synchronizer's warnings land in the same list.
    struct : morvasync::testing::TRecordingView {
      using TRecordingView::TRecordingView;
      IUserPrompts* Recorder = nullptr;
      IUserPrompts& Prompts() override { return *Recorder; }
    } host(temp.Path());
    host.Choice = setup.Choice();
    host.Recorder = &prompts;
    TProjectSynchronizer synchronizer;
    synchronizer.Run(host.Choice, host);
    // The sessions are closed before the command line opens the same projects, so no table is
    // still held by this process.
    synchronizer.CloseSessions();
  }
  // At least three recorded lines are required, so that an empty or near-empty standard error
  // cannot pass the comparison below.
  ASSERT_GE(prompts.Lines.size(), 3u);

  const TCliRun run = RunCli(temp.Path(), {"sync", "--source", source, "--target", target,
                                           "--wells", "--locations", "--report", temp / "r.txt"});
  EXPECT_EQ(run.Status, kExitOk) << run.Err;
  // Standard error must match the recorded lines exactly, in number, order and text.
  EXPECT_EQ(run.ErrLines(), prompts.Lines);
}

}  // namespace
}  // namespace morvasync::cli
