// Where the synchronizer keeps its settings file and its report: one folder
// per user, the same for the window and the command line.
#pragma once

#include <string>

namespace strata {

// $XDG_CONFIG_HOME/morvasync when XDG_CONFIG_HOME is an absolute path,
// otherwise $HOME/.config/morvasync (the home folder from the password
// database when HOME is not set). Nothing is created.
std::string SettingsFolder();

}  // namespace strata
