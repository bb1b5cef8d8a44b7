// The identity of a directory on disk (device and inode), so that two
// spellings of a path can be told to name the same directory or two
// different ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace strata {

struct TDirectoryIdentity {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  bool operator==(const TDirectoryIdentity&) const = default;
};

// The identity of the directory at path, or nothing when path does not name
// an existing directory.
std::optional<TDirectoryIdentity> DirectoryIdentity(const std::string& path);

}  // namespace strata
