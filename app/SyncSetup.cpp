/*
 * Keeps the setup as one TRunChoice, each side's project lines and the tops list. LoadSettings
 * fills it from the settings file and both project files. ChooseProject and Swap change the sides.
 * SaveSettings writes the choice back, and LoadTops refills the tops list from the Source path.
 */
#include "app/SyncSetup.h"

#include <utility>

#include "app/SyncSettings.h"
#include "app/Synchronizer.h"

namespace morvasync {

bool TSyncSetup::LoadSettings(const std::string& path) {
  // Starting from a copy keeps the current ReportOnly, and a false return leaves Choice_
  // untouched.
  TRunChoice stored = Choice_;
  if (!ReadSyncSettings(path, stored)) return false;
  Choice_ = std::move(stored);
  for (const TProjectSide side : {TProjectSide::Source, TProjectSide::Target}) {
    std::vector<std::string>& lines = LinesOf(side);
    lines.clear();
    // When a project file cannot be loaded, the side keeps its stored name and has no lines.
    if (std::optional<TProjectIni> ini = LoadProjectIni(PathOf(side))) {
      lines = std::move(ini->Lines);
      NameOf(side) = std::move(ini->NameLine);
    }
  }
  return true;
}

void TSyncSetup::SaveSettings(const std::string& path) const {
  WriteSyncSettings(path, Choice_);
}

TProjectCheck TSyncSetup::ChooseProject(TProjectSide side, const std::string& folder) {
  TProjectIni ini;
  // The check fills a local object, so a failed check returns before the side changes.
  const TProjectCheck check = CheckProjectFolder(folder, ini);
  if (check != TProjectCheck::Ok) return check;
  LinesOf(side) = std::move(ini.Lines);
  NameOf(side) = std::move(ini.NameLine);
  PathOf(side) = folder;
  return check;
}

bool TSyncSetup::Swap() {
  if (Choice_.SourceName.empty() || Choice_.TargetName.empty()) return false;
  // Options, report-only and the tops list stay as they are.
  std::swap(SourceLines_, TargetLines_);
  std::swap(Choice_.SourceName, Choice_.TargetName);
  std::swap(Choice_.SourcePath, Choice_.TargetPath);
  return true;
}

const std::string& TSyncSetup::Name(TProjectSide side) const {
  return side == TProjectSide::Source ? Choice_.SourceName : Choice_.TargetName;
}

const std::string& TSyncSetup::Path(TProjectSide side) const {
  return side == TProjectSide::Source ? Choice_.SourcePath : Choice_.TargetPath;
}

const std::vector<std::string>& TSyncSetup::Lines(TProjectSide side) const {
  return side == TProjectSide::Source ? SourceLines_ : TargetLines_;
}

std::vector<std::string>& TSyncSetup::LinesOf(TProjectSide side) {
  return side == TProjectSide::Source ? SourceLines_ : TargetLines_;
}

std::string& TSyncSetup::NameOf(TProjectSide side) {
  return side == TProjectSide::Source ? Choice_.SourceName : Choice_.TargetName;
}

std::string& TSyncSetup::PathOf(TProjectSide side) {
  return side == TProjectSide::Source ? Choice_.SourcePath : Choice_.TargetPath;
}

void TSyncSetup::LoadTops(ISynchronizer& synchronizer) {
  const std::string& source = Choice_.SourcePath;
  // synchronizer.LoadTops runs before Tops_.Load is called, so when it raises the list is not
  // touched.
  Tops_.Load(synchronizer.LoadTops(source), source);
}

}  // namespace morvasync
