// The settings file MorvaSync.ini: the last chosen projects and the
// "Data To Update" choices, read at start and written at close.
//
// Layout, in writing order: [SOURCE] ProjectName, ProjectPath; [TARGET]
// ProjectName, ProjectPath; [OPTIONS] UpdateWells, UpdateTops, AddTops,
// Locations, NewZoneItems, ZoneItems, Zones, WellZone. Names are stored as
// the whole identification line, so a name line reads "ProjectName=" twice.
// Options are 1 or 0; on reading only 1 counts as checked. The report-only
// choice is not stored.
#pragma once

#include <string>

#include "app/RunChoice.h"

namespace morvasync {

inline constexpr const char* kSettingsFileName = "MorvaSync.ini";

// Reads the settings file at `path` into `settings`, leaving its ReportOnly
// as it is. Returns false, leaving `settings` alone, when the file does not
// exist. A file that exists but cannot be read raises std::runtime_error.
bool ReadSyncSettings(const std::string& path, TRunChoice& settings);

// Writes the twelve keys into the settings file at `path`, creating it when
// missing and keeping any other lines it holds. Raises std::runtime_error
// when the file cannot be written.
void WriteSyncSettings(const std::string& path, const TRunChoice& settings);

}  // namespace morvasync
