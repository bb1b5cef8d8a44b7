// The mark of a complete backup (TableBackup.h): a small text file written
// into the backup folder after every table file has been copied and
// flushed, and put in place by a rename, so that it is there whole or not
// at all. A backup folder without it was cut short (the program was killed,
// or the machine stopped, while it copied) and is never restored.
//
// Layout (text, LF line ends):
//   line 1         kBackupManifestHeading
//   then per file  "<size in bytes> <file name>", in the order copied
#pragma once

#include <string>
#include <vector>

namespace morvasync {

inline constexpr const char* kBackupManifestName = "BACKUP-COMPLETE.TXT";
inline constexpr const char* kBackupManifestHeading = "MorvaSync backup complete";

// Writes the manifest of `folder` listing `files` (names of files in the
// folder) with their present sizes, flushed, and under its final name only
// once whole. Raises std::runtime_error when it cannot.
void WriteBackupManifest(const std::string& folder, const std::vector<std::string>& files);

// Raises std::runtime_error naming the folder unless its manifest is there,
// well formed, and lists exactly the files `files` (paths of the folder's
// other files) with the sizes they have now.
void CheckBackupComplete(const std::string& folder, const std::vector<std::string>& files);

}  // namespace morvasync
