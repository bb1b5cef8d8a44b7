// TSyncProjects: what a run opens of the two projects: one session and one
// database per side, the shared tables that stay open for the whole run and
// the work tables each step sets up for itself.
//
// Invariants: every table belongs to the session and database of its side;
// the sessions stay open after a run until the next run, the tops list or
// CloseSessions closes them.
#pragma once

#include <string>
#include <string_view>

#include "components/StrataDatabase.h"
#include "components/StrataSession.h"
#include "components/StrataTable.h"

namespace morvasync {

enum class TSide { Source, Target };

inline constexpr const char* kSourceSessionName = "MorvaSyncSourceSession";
inline constexpr const char* kTargetSessionName = "MorvaSyncTargetSession";
inline constexpr const char* kSourceDatabaseName = "MorvaSyncSourceDatabase";
inline constexpr const char* kTargetDatabaseName = "MorvaSyncTargetDatabase";

// The table folder inside a project folder.
inline constexpr const char* kProjectTableFolder = "\\DB";

// The filter of a table set-up: its text and whether it is in force.
struct TTableFilter {
  std::string Text;
  bool Filtered = false;
};

class TSyncProjects {
 public:
  TSyncProjects();
  ~TSyncProjects();
  TSyncProjects(const TSyncProjects&) = delete;
  TSyncProjects& operator=(const TSyncProjects&) = delete;

  // (Re)opens both sessions, then both databases on the projects' tables.
  void Open(const std::string& source_path, const std::string& target_path);
  // Opens only the Source side (the tops list).
  void OpenSource(const std::string& source_path);

  // Sets `table` up on a table of `side`: inactive, session and database
  // of the side, table name, index (empty: primary), filter; then active.
  // A filter text that is refused raises EStrataEngineError 10051 and
  // leaves the table closed.
  void SetupTable(strata::TStrataTable& table, TSide side, std::string_view table_name,
                  std::string_view index_name = {}, const TTableFilter& filter = {});

  void OpenSharedTables();
  void CloseSharedTables();
  // Ends an edit or insert left open on any table without writing it.
  void CancelEdits();
  // Closes the work and the shared tables.
  void CloseTables();
  void CloseSourceSession();
  void CloseSessions();

  strata::TStrataSession StrataSession1;
  strata::TStrataSession StrataSession2;
  strata::TStrataDatabase StrataDatabase1;
  strata::TStrataDatabase StrataDatabase2;

  // Shared tables.
  strata::TStrataTable WSNTable1;      // Source "UWI", primary index
  strata::TStrataTable WSNTable2;      // Target "UWI", "UwiKey"
  strata::TStrataTable FLDLCKTable;    // Target "LCKFLDS", "WsnFid"
  strata::TStrataTable ZonedefTable1;  // Source "ZONEDEF"
  strata::TStrataTable ZonedefTable2;  // Target "ZONEDEF"

  // Work tables: the step's Source and Target tables, and the item
  // definitions of both sides.
  strata::TStrataTable StrataTable1;
  strata::TStrataTable StrataTable2;
  strata::TStrataTable StrataTable3;
  strata::TStrataTable StrataTable4;

 private:
  template <typename F>
  void ForEachTable(F action);
};

}  // namespace morvasync
