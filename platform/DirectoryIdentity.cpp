/*
 * Stats a path and, when it names a directory, packs its device and inode numbers into one
 * comparable identity.
 */
#include "platform/DirectoryIdentity.h"

#include <sys/stat.h>

namespace strata {

std::optional<TDirectoryIdentity> DirectoryIdentity(const std::string& path) {
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return std::nullopt;
  }
  return TDirectoryIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

}  // namespace strata
