/*
 * Builds the per-user settings folder path without touching the disk. An absolute XDG_CONFIG_HOME
 * wins; otherwise the path is the home folder's .config, with the product folder appended.
 */
#include "platform/SettingsFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace strata {
namespace {

constexpr const char* kProductFolder = "morvasync";
constexpr const char* kDefaultConfigFolder = ".config";

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  // With neither HOME nor a password entry the result is empty, so SettingsFolder returns the
  // relative path .config/ plus the product folder.
  return {};
}

}  // namespace

std::string SettingsFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base;
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    base = std::filesystem::path(HomeFolder()) / kDefaultConfigFolder;
  }
  return (base / kProductFolder).string();
}

}  // namespace strata
