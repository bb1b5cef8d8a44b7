// What a synchronization is asked to do, and what the settings file
// remembers of it: the two projects as chosen and the user's choices.
#pragma once

#include <string>

#include "app/SyncOptions.h"

namespace morvasync {

struct TRunChoice {
  std::string SourceName;  // "ProjectName=" line; empty when not chosen
  std::string SourcePath;
  std::string TargetName;  // "ProjectName=" line; empty when not chosen
  std::string TargetPath;
  TSyncOptions Options;
  // Not stored in the settings file: every start is report-only.
  bool ReportOnly = true;
  // Whether an update run first copies the Target tables it may change, and
  // under which folder; empty: the backups folder beside the settings file.
  bool Backup = true;
  std::string BackupParent;
};

}  // namespace morvasync
