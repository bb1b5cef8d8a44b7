// The seven project tables the synchronizer works on, as a Morva project
// defines them: "UWI", "WELL", "LOCAT", "LCKFLDS", "ZONEDEF", "ZFLDDEF" and
// "ZDATA", with the fields and indexes the run uses and realistic types and
// sizes. Zone numbers and item numbers are auto-increment fields: a project
// numbers its own zones and item definitions.
#pragma once

#include <string>

namespace morvasync::demo {

// Creates the seven empty tables in the folder `db_folder` (created when
// missing). Raises the engine's error when a table cannot be created.
void CreateProjectTables(const std::string& db_folder);

}  // namespace morvasync::demo
