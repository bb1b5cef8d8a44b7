// Reads arbitrary text as an INI file, as the synchronizer's settings file
// and as a project settings file; every value is read back.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/ProjectFolder.h"
#include "app/SyncSettings.h"
#include "fuzz/support/FuzzFolder.h"
#include "platform/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = strata_fuzz::ScratchFolder();
  const std::string text(reinterpret_cast<const char*>(data), size);

  const std::string ini_path = folder + "any.ini";
  strata_fuzz::WriteWholeFile(ini_path, text);
  strata::TIniFile ini(ini_path);
  // Every key of every section is read as a string, an integer and a boolean, each with its
  // default.
  for (const std::string& section : ini.ReadSections()) {
    for (const std::string& key : ini.ReadSection(section)) {
      ini.ReadString(section, key, "");
      ini.ReadInteger(section, key, 0);
      ini.ReadBool(section, key, false);
    }
  }

  const std::string settings_path = folder + morvasync::kSettingsFileName;
  strata_fuzz::WriteWholeFile(settings_path, text);
  morvasync::TRunChoice settings;
  // A settings text that is rejected as a std::runtime_error counts as handled.
  try {
    morvasync::ReadSyncSettings(settings_path, settings);
  } catch (const std::runtime_error&) {
  }

  const std::string project = folder + "PROJ";
  const std::string project_ini = morvasync::ProjectIniPath(project);
  // The folder is created once per process; "|| true" keeps the value true when the directories
  // already exist.
  static const bool made = std::filesystem::create_directories(project + "/DB") || true;
  (void)made;
  strata_fuzz::WriteWholeFile(project_ini, text);
  // Reads back the project settings written just above.
  morvasync::LoadProjectIni(project);
  return 0;
}
