// The command line of morvasync-cli: its three commands (sync, demo,
// restore), their options, the usage text and the exit statuses.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/SyncOptions.h"

namespace morvasync::cli {

// Exit statuses.
inline constexpr int kExitOk = 0;       // a complete run (or command)
inline constexpr int kExitFailed = 1;   // an error ended the run
inline constexpr int kExitUsage = 2;    // wrong usage or a refused start
inline constexpr int kExitAborted = 3;  // aborted by SIGINT or SIGTERM

// Wrong usage; the message says what was wrong.
class EUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TCliCommand { Help, Sync, Demo, Restore };

struct TSyncArguments {
  std::string Source;
  std::string Target;
  bool Update = false;
  bool Yes = false;
  TSyncOptions Options;
  // "Update Only Selected Tops" with these Source item numbers selected;
  // none: the restriction is off.
  std::optional<std::vector<int32_t>> SelectedTops;
  std::string Report;  // empty: MORVASYNC.TXT in the settings folder
  std::string Backup;  // empty: the backups folder in the settings folder
  bool NoBackup = false;
  std::string Json;  // empty: no listing
};

struct TCliArguments {
  TCliCommand Command = TCliCommand::Help;
  TSyncArguments Sync;
  // demo: the folder to write the projects in; restore: the backup folder.
  std::string Folder;
  // restore: the project to put the tables back into.
  std::string Target;
  // demo: the number of Source wells.
  int Wells = 0;
};

// Parses the arguments after the program name; raises EUsageError.
TCliArguments ParseArguments(const std::vector<std::string>& arguments);

std::string UsageText();

}  // namespace morvasync::cli
