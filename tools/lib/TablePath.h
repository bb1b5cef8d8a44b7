// Table paths as the command line gives them: a folder and a table name, with
// or without the ".DAT" extension, in any letter case ("db/well",
// "db/WELL.dat", "well" for the current folder).
//
// Invariants of a resolved path: Directory is never empty ("." for the current
// folder) and TableName is not empty and carries no extension and no folder.
// The files themselves are found whatever the case of their names on disk
// (the platform layer resolves case variants inside the folder).
#pragma once

#include <string>
#include <string_view>

namespace strata::tool {

struct TTablePath {
  std::string Directory;
  std::string TableName;

  // Folder, table name and extension (".DAT", ".IDX", ".BLB").
  std::string FilePath(const char* extension) const;
  // The name of the file as it exists on disk (its real letter case), without
  // the folder; the asked-for name when the file does not exist.
  std::string DiskFileName(const char* extension) const;
};

// Splits a table path; false when it names no table (empty, or a folder only).
bool ResolveTablePath(std::string_view argument, TTablePath& path);

}  // namespace strata::tool
