/*
 * Tests a data session's defaults, setters, private directory and password list, and how it opens,
 * shares and closes data directories. Opening a directory trims its path, adds a trailing slash
 * and resolves relative or blank paths against the working directory. A path that matches an open
 * directory reuses that directory and raises its open count. Each close lowers the count and
 * removes the directory at zero. The database name Memory, in any case and with a blank path,
 * gives the in-memory store with an empty path.
 */
#include "engine/DataSession.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/DataDirectory.h"
#include "support/TempFolder.h"

namespace strata {
namespace {

namespace fs = std::filesystem;

// A slash is added unless one is already there, so an empty path becomes "/".
std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

TEST(DataSession, StartsWithTheDocumentedDefaults) {
  TDataSession session;
  EXPECT_FALSE(session.IsServer());
  EXPECT_FALSE(session.IsRemote());
  EXPECT_EQ(session.GetProgressSteps(), 20);
  EXPECT_FALSE(session.GetForceBufferFlush());
  EXPECT_FALSE(session.GetStrictChangeDetection());
  EXPECT_EQ(session.GetLockRetryCount(), 15);
  EXPECT_EQ(session.GetLockWaitTime(), 100);
  EXPECT_EQ(session.GetLockProtocol(), lpPessimistic);
  EXPECT_EQ(session.GetMaxDataBufferSize(), 16384);
  EXPECT_EQ(session.GetMaxDataBufferCount(), 8192);
  EXPECT_EQ(session.GetMaxIndexBufferSize(), 16384);
  EXPECT_EQ(session.GetMaxBlobBufferSize(), 32768);
  EXPECT_EQ(session.GetMaxBlobBufferCount(), 8192);
  EXPECT_TRUE(session.GetPasswords().empty());
  EXPECT_TRUE(session.GetDataDirectories().empty());
  // The working directory is the process's current path with a trailing slash.
  EXPECT_EQ(session.GetWorkingDirectory(), WithSlash(fs::current_path().string()));
  EXPECT_EQ(session.Remote().ServerAddress, "127.0.0.1");
  EXPECT_EQ(session.Remote().ServerPort, 12005);
  EXPECT_EQ(session.Remote().ReplyTimeoutSeconds, 300);
  // Passing true constructs a server session.
  EXPECT_TRUE(TDataSession(true).IsServer());
}

TEST(DataSession, SettersStoreTheirValues) {
  TDataSession session;
  session.SetProgressSteps(5);
  session.SetForceBufferFlush(true);
  session.SetStrictChangeDetection(true);
  session.SetLockRetryCount(0);
  session.SetLockWaitTime(250);
  session.SetLockProtocol(lpOptimistic);
  session.SetMaxDataBufferSize(1);
  session.SetMaxDataBufferCount(2);
  session.SetMaxIndexBufferSize(3);
  session.SetMaxBlobBufferSize(4);
  session.SetMaxBlobBufferCount(5);
  EXPECT_EQ(session.GetProgressSteps(), 5);
  EXPECT_TRUE(session.GetForceBufferFlush());
  EXPECT_TRUE(session.GetStrictChangeDetection());
  EXPECT_EQ(session.GetLockRetryCount(), 0);
  EXPECT_EQ(session.GetLockWaitTime(), 250);
  EXPECT_EQ(session.GetLockProtocol(), lpOptimistic);
  EXPECT_EQ(session.GetMaxDataBufferSize(), 1);
  EXPECT_EQ(session.GetMaxDataBufferCount(), 2);
  EXPECT_EQ(session.GetMaxIndexBufferSize(), 3);
  EXPECT_EQ(session.GetMaxBlobBufferSize(), 4);
  EXPECT_EQ(session.GetMaxBlobBufferCount(), 5);
}

// The private dir comes from TMPDIR, or from /tmp when it is unset, and always ends with a slash.
TEST(DataSession, PrivateDirDefaultsToTheTemporaryFilesDirectory) {
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old != nullptr ? old : "";
  setenv("TMPDIR", "/var/scratch", 1);
  EXPECT_EQ(TDataSession().GetPrivateDir(), "/var/scratch/");
  unsetenv("TMPDIR");
  EXPECT_EQ(TDataSession().GetPrivateDir(), "/tmp/");
  // TMPDIR is set back only if it was set before; otherwise it is left unset.
  if (old != nullptr) setenv("TMPDIR", saved.c_str(), 1);
}

// Input is trimmed and a slash added; blank input falls back to the working directory.
TEST(DataSession, SetPrivateDirTrimsAndAddsTheDelimiter) {
  struct Case {
    const char* given;
    const char* expected;  // nullptr: the working directory
  };
  const Case cases[] = {
      {"/data/tmp", "/data/tmp/"},
      {"  /data/tmp/  ", "/data/tmp/"},
      {"/", "/"},
      {"", nullptr},
      {"   ", nullptr},
  };
  for (const Case& c : cases) {
    TDataSession session;
    session.SetPrivateDir(c.given);
    EXPECT_EQ(session.GetPrivateDir(),
              c.expected != nullptr ? std::string(c.expected) : session.GetWorkingDirectory())
        << '"' << c.given << '"';
  }
}

// Passwords are kept in first-added order and compared case-sensitively. Duplicates and the empty
// string are never stored, and removing an absent one does nothing.
TEST(DataSession, PasswordListIgnoresEmptyAndDuplicatesAndIsCaseSensitive) {
  TDataSession session;
  session.AddPassword("");
  session.AddPassword("secret");
  session.AddPassword("secret");
  session.AddPassword("Secret");
  session.AddPassword("other");
  EXPECT_EQ(session.GetPasswords(), (std::vector<std::string>{"secret", "Secret", "other"}));
  EXPECT_TRUE(session.HasPassword("Secret"));
  EXPECT_FALSE(session.HasPassword("SECRET"));
  EXPECT_FALSE(session.HasPassword(""));

  session.RemovePassword("SECRET");  // absent: ignored
  session.RemovePassword("secret");
  EXPECT_EQ(session.GetPasswords(), (std::vector<std::string>{"Secret", "other"}));
  session.RemoveAllPasswords();
  EXPECT_TRUE(session.GetPasswords().empty());
}

// The database name is kept exactly as given. Only Memory, in any case, with a blank path gives an
// empty path; with a path it is treated like any other directory, as is Memory2.
TEST(DataSession, DirectoryPathsAreNormalised) {
  struct Case {
    const char* database_name;
    const char* path;
    const char* expected;  // "~/" stands for the working directory
  };
  const Case cases[] = {
      {"", "/p/DB", "/p/DB/"},
      {"", "  /p/DB/  ", "/p/DB/"},
      {"", "/", "/"},
      {"", "", "~/"},
      {"", "   ", "~/"},
      {"WELLS", "", "~/"},
      {"", "rel/DB", "~/rel/DB/"},
      {"Memory", "", ""},
      {"memory", "  ", ""},
      {"MEMORY", "/m", "/m/"},
      {"Memory2", "", "~/"},
  };
  for (const Case& c : cases) {
    TDataSession session;
    std::string expected = c.expected;
    // The "~/" prefix is replaced by the working directory, which already ends in a slash.
    if (expected.rfind("~/", 0) == 0) expected = session.GetWorkingDirectory() + expected.substr(2);
    TDataDirectory& directory = session.OpenDataDirectory(c.database_name, c.path);
    EXPECT_EQ(directory.GetDirectoryPath(), expected)
        << "name \"" << c.database_name << "\" path \"" << c.path << '"';
    EXPECT_EQ(directory.GetDatabaseName(), c.database_name);
  }
}

// The two spellings match after trimming, dropping the trailing slash and ignoring case, so both
// opens join one directory with 2 opens.
TEST(DataSession, SamePathOpensTheSameDirectoryAndCountsOpens) {
  TDataSession session;
  TDataDirectory& first = session.OpenDataDirectory("", "/no/such/Project/DB");
  TDataDirectory& second = session.OpenDataDirectory("", " /NO/SUCH/project/db/ ");
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(first.GetOpenCount(), 2);
  TDataDirectory& other = session.OpenDataDirectory("", "/no/such/Other/DB");
  EXPECT_NE(&other, &first);
  EXPECT_EQ(session.GetDataDirectories().size(), 2u);

  // The first close only lowers the count to 1; the second close removes the directory, leaving
  // only other.
  session.CloseDataDirectory(&first);
  ASSERT_EQ(session.GetDataDirectories().size(), 2u);
  EXPECT_EQ(first.GetOpenCount(), 1);
  session.CloseDataDirectory(&first);
  ASSERT_EQ(session.GetDataDirectories().size(), 1u);
  EXPECT_EQ(session.GetDataDirectories()[0].get(), &other);

  // Unknown or missing directories are ignored.
  session.CloseDataDirectory(nullptr);
  TDataSession stranger;
  // A directory from another session is not in this list, so closing it here is ignored.
  session.CloseDataDirectory(&stranger.OpenDataDirectory("", "/x"));
  EXPECT_EQ(session.GetDataDirectories().size(), 1u);
}

TEST(DataSession, InMemoryStoreWithoutPathIsOneDirectory) {
  TDataSession session;
  TDataDirectory& a = session.OpenDataDirectory("Memory", "");
  TDataDirectory& b = session.OpenDataDirectory("MEMORY", "");
  EXPECT_EQ(&a, &b);
  EXPECT_TRUE(a.IsMemoryStore());
  EXPECT_EQ(a.GetOpenCount(), 2);
  // Blank name and path give the working directory, which is a different directory from the
  // in-memory store.
  EXPECT_NE(&session.OpenDataDirectory("", ""), &a);
}

TEST(DataSession, DirectoriesDifferingOnlyInCaseOnDiskStayApart) {
  // The host's file names are case-sensitive: two real directories whose
  // names differ only in case hold different tables.
  const strata_test::TTempFolder temp("session_case_");
  ASSERT_TRUE(temp.Created());
  const fs::path root = temp.Path();
  fs::create_directories(root / "Proj");
  fs::create_directories(root / "proj");
  // Case-specific expectations are checked only when the host really keeps Proj and proj apart.
  const bool case_sensitive = !fs::equivalent(root / "Proj", root / "proj");
  {
    TDataSession session;
    TDataDirectory& upper = session.OpenDataDirectory("", (root / "Proj").string());
    TDataDirectory& lower = session.OpenDataDirectory("", (root / "proj").string());
    // A trailing slash still names the same directory.
    TDataDirectory& again = session.OpenDataDirectory("", (root / "Proj").string() + "/");
    EXPECT_EQ(&again, &upper);
    if (case_sensitive) {
      EXPECT_NE(&upper, &lower);
      EXPECT_EQ(upper.GetOpenCount(), 2);
      EXPECT_EQ(lower.GetOpenCount(), 1);
    }
    // A spelling that names no directory still joins the one it matches.
    TDataDirectory& loose = session.OpenDataDirectory("", (root / "PROJ").string());
    EXPECT_TRUE(&loose == &upper || &loose == &lower);
  }
}

}  // namespace
}  // namespace strata
