// `morvasync-cli restore BACKUP --target DIR`: puts the tables of a backup
// back into the Target project, refusing while another program has one of
// them open, and verifies them afterwards: each restored file must equal
// its copy in the backup byte for byte, and each table must pass the table
// verifier.
#pragma once

#include <string>

#include "app/cli/Console.h"

namespace morvasync::cli {

// Returns kExitOk, or kExitFailed after printing why.
int RunRestoreCommand(const std::string& backup_folder, const std::string& target_project,
                      const TConsole& console);

}  // namespace morvasync::cli
