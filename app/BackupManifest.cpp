/*
 * Writes and checks the marker that makes a backup folder restorable. WriteBackupManifest lists
 * each named file with its current size under a heading line, writes that text to a .partial file,
 * flushes it, and only then renames it to its final name. CheckBackupComplete reads the marker
 * back under a size cap, parses it strictly into a name-to-size map, and compares that map in both
 * directions with the files present now. Every mismatch ends in RaiseIncomplete's error.
 */
#include "app/BackupManifest.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>

#include "app/FileCopy.h"
#include "platform/OsFile.h"

namespace morvasync {
namespace {

namespace fs = std::filesystem;

// Written under this name first and renamed when whole.
constexpr const char* kPartialSuffix = ".partial";
// A manifest lists a few files; anything larger is not one.
constexpr int64_t kMaxManifestBytes = 64 * 1024;
// Each entry splits at its first blank, so names may contain blanks: "12 my table.db" gives size
// 12 and name "my table.db".
constexpr char kSizeSeparator = ' ';

using TFileSizes = std::map<std::string, int64_t>;

[[noreturn]] void RaiseIncomplete(const std::string& folder, const std::string& why) {
  throw std::runtime_error("The backup " + folder + " is incomplete (" + why +
                           "); nothing was restored");
}

int64_t FileSize(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) throw std::runtime_error("Cannot read the size of " + path + ": " + ec.message());
  return static_cast<int64_t>(size);
}

std::string ReadManifest(const std::string& folder) {
  const std::string path = (fs::path(folder) / kBackupManifestName).string();
  if (!strata::OsFileExists(path)) RaiseIncomplete(folder, "its copy did not finish");
  const TOsFileHandle file = OpenForCopy(path, false);
  const int64_t size = strata::OsHandleSize(file.Get());
  // A negative size means the size query failed; the cap keeps a damaged or foreign file from
  // being read whole into memory.
  if (size < 0 || size > kMaxManifestBytes) RaiseIncomplete(folder, "its list of files is damaged");
  std::string text(static_cast<size_t>(size), '\0');
  if (strata::OsReadFile(file.Get(), text.data(), size) != size) {
    throw std::runtime_error("Cannot read " + path + ": " + std::strerror(strata::LastOSError()));
  }
  return text;
}

// The files and sizes a manifest lists; raises on anything else.
TFileSizes ParseManifest(const std::string& folder, const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kBackupManifestHeading) {
    RaiseIncomplete(folder, "its list of files is damaged");
  }
  TFileSizes listed;
  while (std::getline(lines, line)) {
    const size_t separator = line.find(kSizeSeparator);
    int64_t size = -1;
    // For "120 WELL.DB" the separator is at 3 and from_chars must consume exactly "120". For "12x
    // WELL.DB" it stops at the x, so ptr differs from end and the line is rejected.
    const char* end = line.data() + (separator == std::string::npos ? 0 : separator);
    const auto parsed = std::from_chars(line.data(), end, size);
    const std::string name = separator == std::string::npos ? "" : line.substr(separator + 1);
    // A leading minus parses, so size < 0 catches "-5 A.DB". Emplace fails on a repeated name, so
    // a duplicate counts as damage too.
    if (separator == std::string::npos || parsed.ptr != end || parsed.ec != std::errc() ||
        size < 0 || name.empty() || !listed.emplace(name, size).second) {
      RaiseIncomplete(folder, "its list of files is damaged");
    }
  }
  return listed;
}

}  // namespace

void WriteBackupManifest(const std::string& folder, const std::vector<std::string>& files) {
  std::string text = std::string(kBackupManifestHeading) + "\n";
  for (const std::string& name : files) {
    text +=
        std::to_string(FileSize((fs::path(folder) / name).string())) + kSizeSeparator + name + "\n";
  }
  const std::string path = (fs::path(folder) / kBackupManifestName).string();
  const std::string partial = path + kPartialSuffix;
  {
    // The handle lives in this inner scope so that it is closed before the rename below.
    const int32_t created = strata::OsCreateFile(partial);
    if (created < 0) {
      throw std::runtime_error("Cannot create " + partial + ": " + std::strerror(-created));
    }
    const TOsFileHandle file(created);
    const auto length = static_cast<int64_t>(text.size());
    if (strata::OsWriteFile(file.Get(), text.data(), length) != length ||
        !strata::OsFlushFile(file.Get())) {
      throw std::runtime_error("Cannot write " + partial + ": " +
                               std::strerror(strata::LastOSError()));
    }
  }
  const int32_t moved = strata::OsMoveFile(partial, path);
  if (moved != 0) {
    throw std::runtime_error("Cannot name " + path + ": " + std::strerror(-moved));
  }
}

void CheckBackupComplete(const std::string& folder, const std::vector<std::string>& files) {
  const TFileSizes listed = ParseManifest(folder, ReadManifest(folder));
  TFileSizes present;
  for (const std::string& file : files) {
    // Keys are bare file names to match the manifest; two paths with the same file name would
    // share one entry.
    present[fs::path(file).filename().string()] = FileSize(file);
  }
  for (const auto& [name, size] : listed) {
    const auto found = present.find(name);
    if (found == present.end()) RaiseIncomplete(folder, name + " is missing");
    if (found->second != size)
      RaiseIncomplete(folder, name + " is not the size it was copied with");
  }
  // A file present now but absent from the manifest also fails the check.
  for (const auto& [name, size] : present) {
    if (!listed.contains(name)) RaiseIncomplete(folder, name + " was not part of the copy");
  }
}

}  // namespace morvasync
