// Tests of the session and database components: start values, settings
// handed to the engine session, names and their failures, databases made on
// demand for tables, and what closing a session or database closes.
#include "components/StrataSession.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "components/ComponentFixture.h"
#include "components/StrataDatabase.h"
#include "components/StrataSessionList.h"
#include "components/StrataTable.h"
#include "engine/DataDirectory.h"
#include "engine/DataSession.h"
#include "engine/base/EngineError.h"

namespace strata {
namespace {

// A fixture with no members of its own; the tests use session_, database_, temp_, Table(),
// Sessions() and ErrorOf without qualification, and all of them come from the shared component
// fixture or its namespace.
class StrataSessionTest : public strata_test::TComponentTest {};

TEST_F(StrataSessionTest, NewSessionStartValues) {
  TStrataSession session;
  // SetEngineVersion has no effect: the version reads "3.30" both before and after "9.99" is set.
  EXPECT_EQ("3.30", session.GetEngineVersion());
  session.SetEngineVersion("9.99");
  EXPECT_EQ("3.30", session.GetEngineVersion());
  EXPECT_FALSE(session.GetActive());
  EXPECT_FALSE(session.GetAutoSessionName());
  EXPECT_FALSE(session.GetForceBufferFlush());
  // KeepConnections is the only flag here that starts true; the temporary-database test turns it
  // off so that closing the last table disconnects.
  EXPECT_TRUE(session.GetKeepConnections());
  EXPECT_EQ(15, session.GetLockRetryCount());
  EXPECT_EQ(100, session.GetLockWaitTime());
  EXPECT_EQ(lpPessimistic, session.GetLockProtocol());
  EXPECT_EQ("", session.GetPrivateDir());
  EXPECT_EQ(20, session.GetProgressSteps());
  EXPECT_EQ("", session.GetSessionName());
  EXPECT_FALSE(session.GetStrictChangeDetection());
  EXPECT_EQ(stLocal, session.GetSessionType());
  EXPECT_EQ(rtLAN, session.GetRemoteType());
  EXPECT_EQ("127.0.0.1", session.RemoteAddress);
  EXPECT_EQ(12005, session.RemotePort);
  EXPECT_FALSE(session.RemoteTrace);

  // 150 is refused and the old 20 is kept, while 100 is taken, so the upper bound lies at or above
  // 100 and below 150.
  session.SetProgressSteps(150);
  EXPECT_EQ(20, session.GetProgressSteps());
  session.SetProgressSteps(100);
  EXPECT_EQ(100, session.GetProgressSteps());

  // The default session is called "Default". FindSession returns it for an empty name and also for
  // the lower-case "default", so the lookup ignores case for this name.
  EXPECT_EQ("Default", Sessions().DefaultSession().GetSessionName());
  EXPECT_EQ(&Sessions().DefaultSession(), Sessions().FindSession(""));
  EXPECT_EQ(&Sessions().DefaultSession(), Sessions().FindSession("default"));
}

TEST_F(StrataSessionTest, SettingsReachTheEngineSession) {
  // These three are set while the session is inactive and are checked on the engine session only
  // after Open, so Open must carry them over. The two set after Open at 68-69 test the other path.
  session_.SetLockRetryCount(3);
  session_.SetLockProtocol(lpOptimistic);
  session_.SetStrictChangeDetection(true);
  session_.Open();
  TDataSession& engine = session_.EngineSession();
  EXPECT_EQ(3, engine.GetLockRetryCount());
  EXPECT_EQ(lpOptimistic, engine.GetLockProtocol());
  EXPECT_TRUE(engine.GetStrictChangeDetection());
  // While active a setting goes through at once.
  session_.SetLockWaitTime(7);
  session_.SetForceBufferFlush(true);
  EXPECT_EQ(7, engine.GetLockWaitTime());
  EXPECT_TRUE(engine.GetForceBufferFlush());
}

TEST_F(StrataSessionTest, NameFailures) {
  // This session never gets a session name, so its Open must fail and leave it inactive, as the
  // check after the loop confirms.
  TStrataSession unnamed;
  struct TCase {
    const char* Name;
    std::function<void()> Action;
    std::string Message;
  };
  TStrataDatabase stray;
  // The cases run in vector order and share state. stray keeps whatever names an earlier case gave
  // it, and session_ stays open after the "session type while active" case.
  const std::vector<TCase> cases = {
      {"open without a name", [&] { unnamed.Open(); }, "Session name is missing."},
      {"name of another session", [&] { unnamed.SetSessionName(session_.GetSessionName()); },
       "Session name " + session_.GetSessionName() + " already exists."},
      {"database of no session",
       [&] { stray.SetSessionName("nobody"), stray.SetDatabaseName("x"), stray.Open(); },
       "Session name nobody is not valid."},
      {"session type while active", [&] { session_.Open(), session_.SetSessionType(stRemote); },
       "Cannot perform this operation on an active session."},
      {"database without a name",
       [&] { stray.SetSessionName(""), stray.SetDatabaseName(""), stray.Open(); },
       "Database name is missing."},
      {"database name that is a path", [&] { stray.SetDatabaseName("C:\\DB"), stray.Open(); },
       "Database name C:/DB is not valid."},
      {"second database of that name",
       [&] {
         // database_ is opened first. Then stray takes the name "project" in session_'s session,
         // and the expected message says that name is already taken there.
         database_.Open(), stray.SetSessionName(session_.GetSessionName()),
             stray.SetDatabaseName("project"), stray.Open();
       },
       "Database name project already exists."},
  };
  // Each action must raise an error whose text equals the expected message; c.Name labels the
  // failing case in the output.
  for (const TCase& c : cases) EXPECT_EQ(c.Message, ErrorOf(c.Action)) << c.Name;
  EXPECT_FALSE(unnamed.GetActive());
}

// Opening a remote session must raise STRATA_REMOTECONNECT. ADD_FAILURE records the case where
// Open returns normally, and the session must stay inactive either way.
TEST_F(StrataSessionTest, ARemoteSessionDoesNotOpen) {
  TStrataSession remote;
  remote.SetSessionName("remote");
  remote.SetSessionType(stRemote);
  try {
    remote.Open();
    ADD_FAILURE() << "a remote session opened";
  } catch (const EStrataEngineError& error) {
    EXPECT_EQ(STRATA_REMOTECONNECT, error.ErrorCode);
  }
  EXPECT_FALSE(remote.GetActive());
}

TEST_F(StrataSessionTest, DatabasePropertiesOnlyWhileClosed) {
  database_.Open();
  EXPECT_TRUE(database_.GetConnected());
  // The comma expression renames the component to "Project" first, which is why the refusal
  // message carries that prefix; changing the directory of a connected database is refused.
  EXPECT_EQ("Project: Cannot perform this operation on an open database.",
            (database_.SetName("Project"), ErrorOf([&] { database_.SetDirectory("/tmp"); })));
  database_.Close();
  // The opposite rule holds too: Directory() on a closed database raises an error.
  EXPECT_EQ("Project: Cannot perform this operation on a closed database.",
            ErrorOf([&] { database_.Directory(); }));
  // While the database is closed the directory can be set, and backslashes come back as forward
  // slashes: "\\tmp\\db" reads as "/tmp/db".
  database_.SetDirectory("\\tmp\\db");
  EXPECT_EQ("/tmp/db", database_.GetDirectory());
}

TEST_F(StrataSessionTest, ATableNamingADirectoryGetsATemporaryDatabase) {
  strata_test::CreateWellTable(temp_.Path());
  // With KeepConnections off, the temporary database must disconnect when its last table closes;
  // the checks at 152-153 depend on this.
  session_.SetKeepConnections(false);
  TStrataTable& first = Table();
  first.SetDatabaseName(temp_.Path());
  TStrataTable& second = Table();
  // A full path given as the table name is split. The table name becomes "WELL" and the database
  // name becomes the directory with a trailing slash.
  second.SetTableName(temp_ / "WELL");
  EXPECT_EQ("WELL", second.GetTableName());
  EXPECT_EQ(temp_.Path() + "/", second.GetDatabaseName());
  // Both tables now name the directory the same way, and on Open they must share one temporary
  // database.
  second.SetDatabaseName(temp_.Path());

  first.Open();
  second.Open();
  ASSERT_EQ(first.Database(), second.Database());
  EXPECT_TRUE(first.Database()->IsTemporary());
  // The reference count is the number of open tables on the database. After the first table
  // closes, the database stays connected with one user. After the second closes, both the database
  // and the engine's data directory entry are gone.
  EXPECT_EQ(2, first.Database()->GetRefCount());
  EXPECT_EQ(1u, session_.ConnectedDatabases().size());
  first.Close();
  EXPECT_EQ(1u, session_.ConnectedDatabases().size());
  second.Close();
  EXPECT_TRUE(session_.ConnectedDatabases().empty());
  EXPECT_TRUE(session_.EngineSession().GetDataDirectories().empty());
}

TEST_F(StrataSessionTest, ClosingTheSessionClosesEveryTable) {
  strata_test::CreateWellTable(temp_.Path());
  strata_test::CreateWellTable(temp_.Path(), "WELL2");
  TStrataTable& named = Table();
  TStrataTable& other = Table("WELL2");
  TStrataTable& temporary = Table();
  // This table names a directory rather than a database, so it gets its own temporary database.
  temporary.SetDatabaseName(temp_.Path());
  named.Open();
  other.Open();
  temporary.Open();
  // Two databases: database_, which named and other use (see 171 and 175), and the temporary one.
  EXPECT_EQ(2u, session_.ConnectedDatabases().size());
  // Closing the session closes all three tables and disconnects database_.
  session_.Close();
  EXPECT_FALSE(named.GetActive());
  EXPECT_FALSE(other.GetActive());
  EXPECT_FALSE(temporary.GetActive());
  EXPECT_FALSE(database_.GetConnected());
  // Opened again, a table brings its session and database back.
  named.Open();
  EXPECT_TRUE(session_.GetActive());
  EXPECT_TRUE(database_.GetConnected());
}

TEST_F(StrataSessionTest, AutomaticSessionNames) {
  // owner is used only for its address. The session, database and table given the same pointer
  // share one automatic session name.
  const int owner = 0;
  TStrataSession session(&owner);
  session.SetName("Window");
  TStrataDatabase database(&owner);
  TStrataTable table(&owner);
  // Turning the flag on gives a name that starts with the component name plus "_". The database
  // and table with the same owner report that name too.
  session.SetAutoSessionName(true);
  const std::string name = session.GetSessionName();
  EXPECT_EQ(0u, name.rfind("Window_", 0)) << name;
  EXPECT_EQ(name, database.GetSessionName());
  EXPECT_EQ(name, table.GetSessionName());
  // While this owner has an auto-session, a second session for it is refused inside its
  // constructor.
  EXPECT_EQ("This auto-session already exists.", ErrorOf([&] { TStrataSession second(&owner); }));
  session.Open();
  // Once active, the auto-session cannot be renamed, and the error is prefixed with the component
  // name "Window".
  EXPECT_EQ("Window: Cannot perform this operation on the active auto-session.",
            ErrorOf([&] { session.SetSessionName("renamed"); }));
}

TEST_F(StrataSessionTest, SessionEntriesNest) {
  {
    // A session entry opens the session if it is not active. A second entry on the same session
    // nests inside the first.
    TSessionEntry outer(session_);
    EXPECT_TRUE(session_.GetActive());
    TSessionEntry inner(session_);
    // try_lock succeeds on this thread while both entries are held, and 209 shows another thread
    // cannot take the lock. Together these mean the engine lock is recursive and held by the
    // entries.
    EXPECT_TRUE(Sessions().EngineLock().try_lock());
    Sessions().EngineLock().unlock();
    // Another thread waits for the engine meanwhile.
    bool other_got_it = true;
    std::thread other([&] {
      other_got_it = Sessions().EngineLock().try_lock();
      if (other_got_it) Sessions().EngineLock().unlock();
    });
    other.join();
    EXPECT_FALSE(other_got_it);
  }
  // After both entries leave scope, this thread can still take and release the lock.
  EXPECT_TRUE(Sessions().EngineLock().try_lock());
  Sessions().EngineLock().unlock();
}

}  // namespace
}  // namespace strata
