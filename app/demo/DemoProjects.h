// Demo projects: a Source and a Target project generated in code whose
// differences exercise every step of a run: well headers and locations
// changed on both sides of the change date, locked fields, wells missing on
// either side, new and existing tops (one matched only ignoring letter
// case, one name under two source codes), new zones, zone items with the
// same name in different zones, and BLOB remarks.
#pragma once

#include <string>

namespace morvasync::demo {

struct TDemoShape {
  // Wells of the Source project; the Target holds most of them and a few
  // of its own.
  int Wells = 300;
};

inline constexpr const char* kDemoSourceFolder = "Source";
inline constexpr const char* kDemoTargetFolder = "Target";
inline constexpr const char* kDemoProjectName = "Gulf Coast Demo";

// Writes `folder`/Source and `folder`/Target, each with its project
// settings file and its DB folder. Raises std::runtime_error when either
// project folder exists already (nothing is overwritten) and the engine's
// error when a table cannot be written.
void WriteDemoProjects(const std::string& folder, const TDemoShape& shape = {});

}  // namespace morvasync::demo
