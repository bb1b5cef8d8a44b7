// strata-tool repair: rebuilds a table's index file from its data file and
// makes the data and BLOB headers agree with the records, the usual remedy
// after a writer was killed half-way through a change.
//
// With every file of the table held exclusively:
//  1. the data header takes the slot count the file holds (whole slots
//     only), LastRowId at least the highest row id in use, and (with a
//     primary key) a deleted-slot chain through exactly the deleted slots;
//  2. the index definitions come from the old index file's header (slots
//     0 .. SecondaryCount that the engine accepts; nothing when the file is
//     missing or unreadable); the old file is kept beside the table under a
//     new name ("WELL.IDX.old", "WELL.IDX.old2", ...) and a new one is built
//     with every index filled from the records;
//  3. the BLOB header takes the blocks the file holds; every block that no
//     live record's chain reaches goes onto a new free chain, and
//     LastBlobOwnerId becomes at least every owner id in use;
//  4. the table is verified as `strata-tool verify` does.
//
// Nothing a live record holds is changed or dropped: a record whose BLOB
// chain is broken is named and kept as it is (the blocks its chain reaches
// stay off the free chain), and so is a record whose key a unique index
// already holds. Either is damage that remains: the command then exits 1.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/lib/TablePath.h"
#include "tools/lib/ToolCommandLine.h"

namespace strata::tool {

// What a repair did and what it could not mend, as report lines.
struct TRepairReport {
  std::vector<std::string> Done;
  std::vector<std::string> Remaining;
};

// Runs steps 1 to 3 (engine errors pass; a table another process has open
// raises STRATA_OSEACCES before anything is changed).
TRepairReport RepairTable(const TTablePath& path, const std::string& password);

int RunRepair(const TToolArguments& arguments, const TTablePath& path, std::ostream& out,
              std::ostream& err);

}  // namespace strata::tool
