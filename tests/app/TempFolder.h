// Temporary folders and project folders for the synchronizer tests.
#pragma once

#include <filesystem>
#include <string>

#include "support/TempFolder.h"

namespace morvasync::testing {

using strata_test::ReadFile;
using strata_test::TTempFolder;
using strata_test::WriteFile;

// A project folder `folder` with DB/UWI.DAT and its settings file holding
// `projdef` as the body of its PROJDEF section.
inline void MakeProject(const std::string& folder, const std::string& projdef) {
  const std::string name = std::filesystem::path(folder).filename().string();
  WriteFile(folder + "/DB/UWI.DAT", "");
  WriteFile(folder + "/" + name + ".ini", "[PROJDEF]\r\n" + projdef);
}

}  // namespace morvasync::testing
