/*
 * Works out and checks the parts of a project folder from its path. The settings file name comes
 * from the folder's last element, and the DB folder is resolved through the platform's file-name
 * lookup. The checks run from the folder inwards, so the first failure names the outermost missing
 * piece. CheckProjectFolder reuses LoadProjectIni once the DB checks pass.
 */
#include "app/ProjectFolder.h"

#include <unistd.h>

#include <filesystem>

#include "platform/IniFile.h"
#include "platform/OsFile.h"

namespace morvasync {
namespace {

namespace fs = std::filesystem;

constexpr char kPathSeparator = '/';
constexpr const char* kDbFolderName = "DB";
constexpr const char* kDbMarkerFile = "UWI.DAT";
constexpr const char* kIniExtension = ".ini";
constexpr const char* kProjectSection = "PROJDEF";
constexpr const char* kProjectKeys[] = {"ProjectName", "Description", "DateAccessed",
                                        "LastAccessedBy"};

std::string WithoutTrailingSlashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == kPathSeparator) folder.pop_back();
  return folder;
}

// True when the folder exists and could be made the current folder.
bool CanEnter(const std::string& folder) {
  std::error_code ec;
  // X_OK on a folder tests search permission, which entering it needs; the error_code overload
  // keeps is_directory from throwing on paths it cannot inspect.
  return !folder.empty() && fs::is_directory(folder, ec) && access(folder.c_str(), X_OK) == 0;
}

}  // namespace

std::string ProjectIniPath(const std::string& input) {
  const std::string folder = WithoutTrailingSlashes(input);
  const size_t slash = folder.rfind(kPathSeparator);
  // "/data/Proj/" gives "/data/Proj/Proj.ini"; "/" gives empty text because its slash is the last
  // character, and "Proj" gives empty text because it has no slash.
  if (slash == std::string::npos || slash + 1 >= folder.size()) return {};
  return folder + kPathSeparator + folder.substr(slash + 1) + kIniExtension;
}

std::string ProjectDbFolder(const std::string& folder) {
  return strata::OsResolveFileName(WithoutTrailingSlashes(folder) + kPathSeparator + kDbFolderName);
}

std::optional<TProjectIni> LoadProjectIni(const std::string& folder) {
  if (!CanEnter(folder)) return std::nullopt;
  const std::string name = ProjectIniPath(folder);
  if (name.empty() || !strata::OsFileExists(name)) return std::nullopt;
  // The checked name goes through OsResolveFileName before it is opened, as ProjectDbFolder does
  // for the DB folder.
  strata::TIniFile ini(strata::OsResolveFileName(name));
  if (!ini.Load()) return std::nullopt;
  TProjectIni project;
  for (const char* key : kProjectKeys) {
    project.Lines.push_back(std::string(key) + "=" + ini.ReadString(kProjectSection, key, ""));
  }
  // A missing key still yields a line with an empty value, so Lines always holds four entries and
  // front() never meets an empty vector.
  project.NameLine = project.Lines.front();
  return project;
}

TProjectCheck CheckProjectFolder(const std::string& folder, TProjectIni& ini) {
  if (!CanEnter(folder)) return TProjectCheck::NoFolder;
  const std::string db = ProjectDbFolder(folder);
  if (!CanEnter(db)) return TProjectCheck::NoDbFolder;
  if (!strata::OsFileExists(db + kPathSeparator + kDbMarkerFile)) {
    return TProjectCheck::NotDbProject;
  }
  std::optional<TProjectIni> loaded = LoadProjectIni(folder);
  if (!loaded) return TProjectCheck::NoProjectIni;
  // The caller's ini is written only on Ok; after any failure it keeps its earlier contents.
  ini = std::move(*loaded);
  return TProjectCheck::Ok;
}

std::string ProjectCheckMessage(TProjectCheck check, bool source) {
  switch (check) {
    case TProjectCheck::Ok:
      return {};
    case TProjectCheck::NoFolder:
      return "Unable to find folder";
    case TProjectCheck::NoDbFolder:
      return "Folder does not contain DB directory";
    case TProjectCheck::NotDbProject:
      return "Project is not a DBI project";
    case TProjectCheck::NoProjectIni:
      return source ? "Unable to locate project INI file in source folder"
                    : "Unable to locate project INI file in target folder";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return {};
}

std::string FolderOfChosenFile(const std::string& file) {
  const size_t slash = file.rfind(kPathSeparator);
  // "x.ini" gives empty text, "/x.ini" gives "/" so the root is kept, and "/a/b.ini" gives "/a".
  if (slash == std::string::npos) return {};
  if (slash == 0) return std::string(1, kPathSeparator);
  return file.substr(0, slash);
}

}  // namespace morvasync
