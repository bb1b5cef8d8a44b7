/*
 * Reads and writes the settings file through one table of option keys, so both directions use the
 * same names in the same order for the eight options. Names and paths are plain strings, and
 * options are integers.
 */
#include "app/SyncSettings.h"

#include <filesystem>
#include <stdexcept>

#include "platform/IniFile.h"

namespace morvasync {
namespace {

constexpr const char* kSourceSection = "SOURCE";
constexpr const char* kTargetSection = "TARGET";
constexpr const char* kOptionsSection = "OPTIONS";
constexpr const char* kNameKey = "ProjectName";
constexpr const char* kPathKey = "ProjectPath";

// The option keys in the order in which they are written.
struct TOptionKey {
  const char* Key;
  // A pointer to the option's member of TSyncOptions, so one loop reads or writes every option.
  bool TSyncOptions::*Field;
};
constexpr TOptionKey kOptionKeys[] = {
    {"UpdateWells", &TSyncOptions::Well},
    {"UpdateTops", &TSyncOptions::UpdateTops},
    {"AddTops", &TSyncOptions::AddTops},
    {"Locations", &TSyncOptions::Loc},
    {"NewZoneItems", &TSyncOptions::NewZoneItems},
    {"ZoneItems", &TSyncOptions::ZoneItems},
    {"Zones", &TSyncOptions::Zones},
    {"WellZone", &TSyncOptions::WellZone},
};

}  // namespace

bool ReadSyncSettings(const std::string& path, TRunChoice& settings) {
  std::error_code ec;
  // An error while checking also counts as no file and returns false.
  if (!std::filesystem::exists(path, ec)) return false;
  strata::TIniFile ini(path);
  if (!ini.Load()) throw std::runtime_error("Unable to read settings file " + path);
  // Filled separately and moved in at the end, so settings changes only once everything is read.
  // ReportOnly is carried over because the file does not store it.
  TRunChoice read;
  read.ReportOnly = settings.ReportOnly;
  read.SourceName = ini.ReadString(kSourceSection, kNameKey, "");
  read.SourcePath = ini.ReadString(kSourceSection, kPathKey, "");
  read.TargetName = ini.ReadString(kTargetSection, kNameKey, "");
  read.TargetPath = ini.ReadString(kTargetSection, kPathKey, "");
  for (const TOptionKey& option : kOptionKeys) {
    // Any value but 1 reads as unchecked, e.g. 2, or a missing key, which defaults to 0.
    read.Options.*option.Field = ini.ReadInteger(kOptionsSection, option.Key, 0) == 1;
  }
  settings = std::move(read);
  return true;
}

void WriteSyncSettings(const std::string& path, const TRunChoice& settings) {
  strata::TIniFile ini(path);
  // Loading first keeps the lines this function does not write when the file is saved.
  if (!ini.Load()) throw std::runtime_error("Unable to read settings file " + path);
  ini.WriteString(kSourceSection, kNameKey, settings.SourceName);
  ini.WriteString(kSourceSection, kPathKey, settings.SourcePath);
  ini.WriteString(kTargetSection, kNameKey, settings.TargetName);
  ini.WriteString(kTargetSection, kPathKey, settings.TargetPath);
  for (const TOptionKey& option : kOptionKeys) {
    ini.WriteInteger(kOptionsSection, option.Key, settings.Options.*option.Field ? 1 : 0);
  }
  if (!ini.Save()) throw std::runtime_error("Unable to write settings file " + path);
}

}  // namespace morvasync
