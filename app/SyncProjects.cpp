/*
 * Holds the two sessions, two databases and nine tables of a run, and opens and closes them in a
 * fixed order. Open or OpenSource brings up sessions, then databases. SetupTable binds each table
 * to its side by session and database name. The destructor takes tables down before databases, and
 * databases before sessions. The five shared tables are opened once by OpenSharedTables, while the
 * four work tables are set up again by each caller.
 */
#include "app/SyncProjects.h"

#include "engine/DataDirectory.h"
#include "engine/TableCacheSizes.h"

namespace morvasync {

TSyncProjects::TSyncProjects()
    : StrataSession1(this),
      StrataSession2(this),
      StrataDatabase1(this),
      StrataDatabase2(this),
      WSNTable1(this),
      WSNTable2(this),
      FLDLCKTable(this),
      ZonedefTable1(this),
      ZonedefTable2(this),
      StrataTable1(this),
      StrataTable2(this),
      StrataTable3(this),
      StrataTable4(this) {}

TSyncProjects::~TSyncProjects() {
  // Tables leave their databases before the databases and sessions go.
  ForEachTable([](strata::TStrataTable& table) { table.Close(); });
  StrataDatabase1.Close();
  StrataDatabase2.Close();
  CloseSessions();
}

template <typename F>
void TSyncProjects::ForEachTable(F action) {
  // Visits the four work tables first, then the five shared ones; a table missing from this list
  // is skipped by CancelEdits, CloseTables and the destructor.
  for (strata::TStrataTable* table :
       {&StrataTable1, &StrataTable2, &StrataTable3, &StrataTable4, &WSNTable1, &WSNTable2,
        &FLDLCKTable, &ZonedefTable1, &ZonedefTable2}) {
    action(*table);
  }
}

namespace {

void OpenSession(strata::TStrataSession& session, const char* session_name) {
  // Closing an active session first lets a later run call this again on a session the previous run
  // left open.
  if (session.GetActive()) session.Close();
  session.SetSessionName(session_name);
  session.Open();
}

void OpenDatabase(strata::TStrataDatabase& database, const char* session_name,
                  const char* database_name, const std::string& project_path) {
  if (database.GetConnected()) database.Close();
  database.SetSessionName(session_name);
  database.SetDatabaseName(database_name);
  // The folder is the project path plus \DB, e.g. C:\Wells\North becomes C:\Wells\North\DB.
  database.SetDirectory(project_path + kProjectTableFolder);
  database.Open();
}

}  // namespace

void TSyncProjects::Open(const std::string& source_path, const std::string& target_path) {
  // Sessions first, then databases, each Source before Target.
  OpenSession(StrataSession1, kSourceSessionName);
  OpenSession(StrataSession2, kTargetSessionName);
  // Each database is bound to its side's session by name, the same names SetupTable later gives
  // the tables.
  OpenDatabase(StrataDatabase1, kSourceSessionName, kSourceDatabaseName, source_path);
  OpenDatabase(StrataDatabase2, kTargetSessionName, kTargetDatabaseName, target_path);
}

void TSyncProjects::OpenSource(const std::string& source_path) {
  OpenSession(StrataSession1, kSourceSessionName);
  OpenDatabase(StrataDatabase1, kSourceSessionName, kSourceDatabaseName, source_path);
}

void TSyncProjects::SetupTable(strata::TStrataTable& table, TSide side, std::string_view table_name,
                               std::string_view index_name, const TTableFilter& filter) {
  const bool source = side == TSide::Source;
  // Deactivating first means the names and filter below are set on a closed table and take effect
  // at SetActive(true).
  table.SetActive(false);
  table.SetSessionName(source ? kSourceSessionName : kTargetSessionName);
  table.SetDatabaseName(source ? kSourceDatabaseName : kTargetDatabaseName);
  table.SetTableName(table_name);
  table.SetIndexName(index_name);
  table.SetFilter(filter.Text);
  table.SetFiltered(filter.Filtered);
  // The session's caches grow to the table before it opens.
  strata::TStrataDatabase& database = source ? StrataDatabase1 : StrataDatabase2;
  // The cache sizing needs the connected database's folder, so it is skipped when that database is
  // not connected; the table is still activated.
  if (database.GetConnected()) {
    strata::SizeSessionCachesForTable((source ? StrataSession1 : StrataSession2).EngineSession(),
                                      database.Directory().GetDirectoryPath(), table_name);
  }
  table.SetActive(true);
}

void TSyncProjects::CloseFiltered(strata::TStrataTable& table) {
  // Leaves the table closed with an empty filter text and filtering off, so the old filter does
  // not stay in force.
  table.Close();
  table.SetFilter("");
  table.SetFiltered(false);
}

void TSyncProjects::OpenSharedTables() {
  // Only the Target well table and the lock table get a named index; the Source well table and
  // both zone-definition tables use the primary index.
  SetupTable(WSNTable1, TSide::Source, "UWI");
  SetupTable(WSNTable2, TSide::Target, "UWI", "UwiKey");
  SetupTable(FLDLCKTable, TSide::Target, "LCKFLDS", "WsnFid");
  SetupTable(ZonedefTable1, TSide::Source, "ZONEDEF");
  SetupTable(ZonedefTable2, TSide::Target, "ZONEDEF");
}

void TSyncProjects::CloseSharedTables() {
  // Only the five shared tables; the work tables stay as they are.
  for (strata::TStrataTable* table :
       {&WSNTable1, &WSNTable2, &FLDLCKTable, &ZonedefTable1, &ZonedefTable2}) {
    table->Close();
  }
}

void TSyncProjects::CancelEdits() {
  ForEachTable([](strata::TStrataTable& table) {
    const strata::TDataSetState state = table.GetState();
    if (state == strata::dsEdit || state == strata::dsInsert) table.Cancel();
  });
}

void TSyncProjects::CloseTables() {
  ForEachTable([](strata::TStrataTable& table) { table.Close(); });
}

void TSyncProjects::CloseSourceSession() {
  // The database is closed whether or not it is connected; the session only when active.
  StrataDatabase1.Close();
  if (StrataSession1.GetActive()) StrataSession1.Close();
}

void TSyncProjects::CloseSessions() {
  if (StrataSession1.GetActive()) StrataSession1.Close();
  if (StrataSession2.GetActive()) StrataSession2.Close();
}

}  // namespace morvasync
