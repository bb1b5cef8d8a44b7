/*
 * Tests the backup manifest helpers. WriteBackupManifest records the copied files in a folder, and
 * CheckBackupComplete compares that record with the files about to be restored, throwing
 * std::runtime_error when they disagree. Every test starts from a folder holding two small files.
 * The refusal test runs a table of cases; each case resets the folder, writes a fresh manifest,
 * then damages the folder or the manifest in one way.
 */
#include "app/BackupManifest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TempFolder.h"

namespace morvasync {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class BackupManifestTest : public ::testing::Test {
 protected:
  // WELL.DAT holds 4 bytes and WELL.IDX 5. The sizes matter because a file cut short to 2 bytes
  // must be refused.
  BackupManifestTest() : temp_("morvasync-manifest"), folder_(temp_ / "backup") {
    fs::create_directories(folder_);
    strata_test::WriteFile(folder_ + "/WELL.DAT", "data");
    strata_test::WriteFile(folder_ + "/WELL.IDX", "index");
  }

  // Turns bare file names into full paths in the backup folder, the form CheckBackupComplete
  // takes.
  std::vector<std::string> Paths(const std::vector<std::string>& names) const {
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(folder_ + "/" + name);
    return paths;
  }

  strata_test::TTempFolder temp_;
  std::string folder_;
};

TEST_F(BackupManifestTest, AWrittenManifestAcceptsExactlyTheCopiedFiles) {
  WriteBackupManifest(folder_, {"WELL.DAT", "WELL.IDX"});
  EXPECT_NO_THROW(CheckBackupComplete(folder_, Paths({"WELL.DAT", "WELL.IDX"})));
  // Only the final name is left behind.
  EXPECT_TRUE(fs::exists(folder_ + "/" + kBackupManifestName));
  EXPECT_FALSE(fs::exists(folder_ + "/" + kBackupManifestName + ".partial"));
}

TEST_F(BackupManifestTest, ACopyCutShortOrChangedIsRefused) {
  const std::string manifest = folder_ + "/" + kBackupManifestName;
  const struct {
    const char* Name;
    std::function<void()> Change;
    std::vector<std::string> Files;
    const char* Reason;
  } cases[] = {
      {"no manifest: the copy did not finish",
       [&] { fs::remove(manifest); },
       {"WELL.DAT", "WELL.IDX"},
       "did not finish"},
      {"a listed file is missing", [] {}, {"WELL.DAT"}, "WELL.IDX is missing"},
      {"a file was cut short",
       [&] { fs::resize_file(folder_ + "/WELL.DAT", 2); },
       {"WELL.DAT", "WELL.IDX"},
       "WELL.DAT is not the size"},
      {"a file not part of the copy",
       [&] { strata_test::WriteFile(folder_ + "/WELL.BLB", "blob"); },
       {"WELL.DAT", "WELL.IDX", "WELL.BLB"},
       "WELL.BLB was not part"},
      {"a manifest with another heading",
       [&] { strata_test::WriteFile(manifest, "backup\n4 WELL.DAT\n"); },
       {"WELL.DAT"},
       "damaged"},
      {"a size that is no number",
       [&] {
         strata_test::WriteFile(manifest,
                                std::string(kBackupManifestHeading) + "\nfour WELL.DAT\n");
       },
       {"WELL.DAT"},
       "damaged"},
      {"a file listed twice",
       [&] {
         // Each line is a size then a name. Here WELL.DAT appears twice with its true size of 4,
         // so only the repetition makes the manifest damaged.
         strata_test::WriteFile(manifest,
                                std::string(kBackupManifestHeading) + "\n4 WELL.DAT\n4 WELL.DAT\n");
       },
       {"WELL.DAT"},
       "damaged"},
      {"a manifest far too large",
       [&] {
         // The heading followed by 1 << 17 = 131072 line feeds, which must be rejected as damaged.
         strata_test::WriteFile(manifest,
                                std::string(kBackupManifestHeading) + std::string(1 << 17, '\n'));
       },
       {"WELL.DAT"},
       "damaged"},
  };
  // Each case first restores the 4-byte WELL.DAT, removes the stray WELL.BLB and rewrites the
  // manifest, so no earlier case's change carries over.
  for (const auto& c : cases) {
    strata_test::WriteFile(folder_ + "/WELL.DAT", "data");
    fs::remove(folder_ + "/WELL.BLB");
    fs::remove(manifest);
    WriteBackupManifest(folder_, {"WELL.DAT", "WELL.IDX"});
    c.Change();
    try {
      CheckBackupComplete(folder_, Paths(c.Files));
      // Reached only when no exception was thrown. Every refusal must also say that nothing was
      // restored.
      ADD_FAILURE() << c.Name << ": accepted";
    } catch (const std::runtime_error& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.Reason)) << c.Name;
      EXPECT_THAT(error.what(), HasSubstr("nothing was restored")) << c.Name;
    }
  }
}

}  // namespace
}  // namespace morvasync
