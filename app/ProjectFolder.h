// A Morva project folder F: the project settings file F/<last element of
// F>.ini with section PROJDEF, and the table folder F/DB, which holds
// UWI.DAT in every valid project. Projects copied from Windows carry any
// letter case, so the DB folder, UWI.DAT and the settings file are found
// without regard to ASCII case, as the engine finds its table files.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace morvasync {

// The identification lines of a project, as the window's memo shows them:
// "ProjectName=...", "Description=...", "DateAccessed=...",
// "LastAccessedBy=...".
struct TProjectIni {
  std::vector<std::string> Lines;
  // The first line, "ProjectName=" and the name; never empty, so a project
  // whose settings file names no project still counts as chosen.
  std::string NameLine;
};

// Outcome of checking a chosen project folder, in the order of checking.
enum class TProjectCheck {
  Ok,
  NoFolder,      // the folder cannot be entered
  NoDbFolder,    // no DB subfolder that can be entered
  NotDbProject,  // DB/UWI.DAT is missing
  NoProjectIni,  // the project settings file is missing or unreadable
};

// The folder's project settings file name: the folder, "/", the folder's
// last element and ".ini". Trailing slashes of the folder are ignored.
// Empty when the folder has no last element (empty text, "/", no slash).
std::string ProjectIniPath(const std::string& folder);

// The folder that holds the project's tables: F/DB, or the existing folder
// whose name differs from DB only in case.
std::string ProjectDbFolder(const std::string& folder);

// Reads the project settings file of `folder`; nothing when the folder
// cannot be entered or the file is missing or unreadable.
std::optional<TProjectIni> LoadProjectIni(const std::string& folder);

// Runs the project checks in order and stops at the first failure. On
// success `ini` receives the project's identification lines.
TProjectCheck CheckProjectFolder(const std::string& folder, TProjectIni& ini);

// The message shown for a failed check; `source` tells which project was
// being chosen. Empty for Ok.
std::string ProjectCheckMessage(TProjectCheck check, bool source);

// The folder part of a chosen file's path.
std::string FolderOfChosenFile(const std::string& file);

}  // namespace morvasync
