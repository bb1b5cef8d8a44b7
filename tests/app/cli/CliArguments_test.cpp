/*
 * Tests ParseArguments, which turns an argument list into a TCliArguments holding the chosen
 * command and its fields, or throws EUsageError whose message names the mistake. The sync tests
 * check options given as "--name value" and as "--name=value", the switches behind each data
 * choice, and the difference between a missing and an empty top selection. The demo and restore
 * tests check their positional folder. Each wrong-usage case is matched only by a fragment of its
 * message.
 */
#include "app/cli/CliArguments.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvasync::cli {
namespace {

using ::testing::HasSubstr;

TEST(CliArgumentsTest, SyncOptions) {
  // The arguments mix both value forms: "--target=T" and "--json=d.jsonl" carry the value after
  // "=", while the others take the next argument. "--selected-tops" splits "3,17" at the comma
  // into the integers 3 and 17.
  const TCliArguments parsed = ParseArguments(
      {"sync", "--source", "S", "--target=T", "--update", "--yes", "--wells", "--new-tops",
       "--report", "r.txt", "--backup", "b", "--json=d.jsonl", "--selected-tops", "3,17"});
  ASSERT_EQ(parsed.Command, TCliCommand::Sync);
  const TSyncArguments& sync = parsed.Sync;
  EXPECT_EQ(sync.Source, "S");
  EXPECT_EQ(sync.Target, "T");
  EXPECT_TRUE(sync.Update);
  EXPECT_TRUE(sync.Yes);
  // The whole options struct is compared, so only Well (from --wells) and AddTops (from
  // --new-tops) may be set; every other choice must stay at its default of false.
  EXPECT_EQ(sync.Options, (TSyncOptions{.Well = true, .AddTops = true}));
  EXPECT_EQ(sync.Report, "r.txt");
  EXPECT_EQ(sync.Backup, "b");
  EXPECT_FALSE(sync.NoBackup);
  EXPECT_EQ(sync.Json, "d.jsonl");
  EXPECT_EQ(sync.SelectedTops, (std::vector<int32_t>{3, 17}));
}

TEST(CliArgumentsTest, DataChoicesAndTheTopsSelection) {
  const TSyncOptions all{.Well = true,
                         .UpdateTops = true,
                         .AddTops = true,
                         .Loc = true,
                         .NewZoneItems = true,
                         .ZoneItems = true,
                         .Zones = true,
                         .WellZone = true};
  // "--all" must set each of the eight data choices and nothing less.
  EXPECT_EQ(ParseArguments({"sync", "--all"}).Sync.Options, all);
  // Every data choice except --wells and --new-tops has its own switch, here mapped one to one:
  // --well-zone, --locations, --existing-tops, --new-zones, --new-zone-items and
  // --existing-zone-items.
  EXPECT_EQ(ParseArguments({"sync", "--well-zone", "--locations", "--existing-tops", "--new-zones",
                            "--new-zone-items", "--existing-zone-items"})
                .Sync.Options,
            (TSyncOptions{.UpdateTops = true,
                          .Loc = true,
                          .NewZoneItems = true,
                          .ZoneItems = true,
                          .Zones = true,
                          .WellZone = true}));
  // Report-only and no restriction of the tops unless asked for.
  const TSyncArguments plain = ParseArguments({"sync"}).Sync;
  EXPECT_FALSE(plain.Update);
  EXPECT_FALSE(plain.SelectedTops.has_value());
  // An empty list restricts to no top at all.
  const TSyncArguments none = ParseArguments({"sync", "--selected-tops="}).Sync;
  ASSERT_TRUE(none.SelectedTops.has_value());
  EXPECT_TRUE(none.SelectedTops->empty());
}

TEST(CliArgumentsTest, DemoRestoreAndHelp) {
  const TCliArguments demo = ParseArguments({"demo", "out", "--well-count", "40"});
  EXPECT_EQ(demo.Command, TCliCommand::Demo);
  EXPECT_EQ(demo.Folder, "out");
  EXPECT_EQ(demo.Wells, 40);

  // The restore backup folder is positional and its Target comes through --target, stored in the
  // top-level fields rather than in Sync.
  const TCliArguments restore = ParseArguments({"restore", "b/x", "--target", "T"});
  EXPECT_EQ(restore.Command, TCliCommand::Restore);
  EXPECT_EQ(restore.Folder, "b/x");
  EXPECT_EQ(restore.Target, "T");

  // Help wins even after other valid sync options, and "help" also works as a command word.
  for (const std::vector<std::string>& help :
       {std::vector<std::string>{"--help"}, {"sync", "--source", "S", "--help"}, {"help"}}) {
    EXPECT_EQ(ParseArguments(help).Command, TCliCommand::Help);
  }
}

TEST(CliArgumentsTest, WrongUsage) {
  // The expected message is matched as a substring, so the parser may add text around it.
  const struct {
    const char* Name;
    std::vector<std::string> Arguments;
    const char* Message;
  } cases[] = {
      {"nothing", {}, "no command given"},
      {"unknown command", {"resync"}, "unknown command resync"},
      {"unknown option", {"sync", "--frobnicate"}, "unknown option --frobnicate"},
      {"stray argument", {"sync", "extra"}, "unexpected argument extra"},
      {"value missing", {"sync", "--source"}, "--source needs a value"},
      {"value on a switch", {"sync", "--update=1"}, "--update takes no value"},
      {"not a number", {"sync", "--selected-tops", "3,x"}, "not a number for --selected-tops"},
      {"both backup choices", {"sync", "--backup", "b", "--no-backup"}, "exclude each other"},
      {"demo without a folder", {"demo"}, "missing folder"},
      {"demo with no wells", {"demo", "d", "--well-count", "0"}, "--well-count needs at least 1"},
      {"restore without a target", {"restore", "b"}, "restore needs --target"},
      {"restore without a backup", {"restore", "--target", "T"}, "missing backup folder"},
      {"sync option on restore",
       {"restore", "b", "--target", "T", "--update"},
       "unknown option --update"},
  };
  // Only EUsageError is caught. Any other exception escapes and fails the test as an error, not as
  // a mismatch.
  for (const auto& c : cases) {
    try {
      ParseArguments(c.Arguments);
      // Reached only when parsing returned normally, which means the wrong usage was accepted.
      ADD_FAILURE() << c.Name << ": accepted";
    } catch (const EUsageError& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.Message)) << c.Name;
    }
  }
}

}  // namespace
}  // namespace morvasync::cli
