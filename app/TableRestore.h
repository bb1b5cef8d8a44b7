// Putting the tables of a backup (TableBackup.h) back into a project.
//
// Every table file of the backup replaces the project's file of the same
// name (any letter case). Nothing is written unless every project file to
// be replaced could first be opened exclusively: a table another process
// has open is refused, and the exclusive opens keep other processes out
// until every file is written.
#pragma once

#include <string>
#include <vector>

namespace morvasync {

// One table of a backup: its name and the paths of its files there.
struct TBackupTable {
  std::string Name;
  std::vector<std::string> Files;
};

// The tables of a backup folder in name order: each data file with the
// index and BLOB files of the same name beside it. Raises
// std::runtime_error when the folder holds no table, a table lacks its
// index file, or the backup is not complete (its manifest, written when
// the last copy was done, is missing or does not list exactly these files
// with their sizes).
std::vector<TBackupTable> BackupContents(const std::string& backup_folder);

// Writes every file of `tables` into the table folder `db_folder`; the
// paths written, in order. Raises std::runtime_error, before anything is
// written, when a table is in use or a file cannot be opened.
std::vector<std::string> RestoreTables(const std::vector<TBackupTable>& tables,
                                       const std::string& db_folder);

}  // namespace morvasync
