// The backup an update run takes before it writes anything: a copy of every
// Target table the ticked steps may change, so that the Target can be put
// back as it was (TableRestore.h).
//
// A backup is a new folder under the chosen parent,
//   <parent>/<project folder name>-YYYYMMDD-HHMMSS[-n]/
// holding each copied table's data, index and BLOB file (the BLOB file when
// the table has one) under the names they have in the project. The files
// are copied while the read locks of all the tables are held, so no other
// process changes a table half-way through the copies. The folder's
// manifest (BackupManifest.h), written after the last copy, marks the
// backup complete.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/SyncOptions.h"

namespace morvasync {

// The default parent of the backups: a folder of this name in the folder of
// the settings file and the report.
inline constexpr const char* kBackupFolderName = "backups";

// The tables a run with these choices may change, each once.
std::vector<std::string> TablesChangedBy(const TSyncOptions& options);

// Copies `tables` of the table folder `db_folder` into a new backup folder
// under `parent` (created when missing), named after `project_folder` and
// the local time `now` (seconds since 1970), and returns its path. Raises
// (an engine error for a table that cannot be opened or locked,
// std::runtime_error for a file that cannot be copied) and then leaves no
// backup folder behind.
std::string BackupTables(const std::string& db_folder, const std::vector<std::string>& tables,
                         const std::string& parent, const std::string& project_folder, int64_t now);

}  // namespace morvasync
