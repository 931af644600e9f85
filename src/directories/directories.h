// Where the user's home, configuration and pictures directories are, and the
// default place for saved screenshots.
#pragma once

#include <optional>

#include "base/environment.h"
#include "base/paths.h"

namespace lumencrop {

// HOME when set and not empty, else the password database's entry for the
// current user, else nothing.
std::optional<Path> user_home(const Environment& env);

// XDG_RUNTIME_DIR when it is an absolute path: the login session's own
// folder, in memory and gone when the session ends. A relative value is no
// runtime folder: it would mean wherever the working directory happens to
// be.
std::optional<Path> runtime_dir(const Environment& env);

// XDG_CONFIG_HOME when it is absolute, else the home directory's ".config".
std::optional<Path> user_config_home(const Environment& env);

// The XDG_PICTURES_DIR entry of user-dirs.dirs in the configuration
// directory; nothing without a home directory or without a usable entry.
std::optional<Path> user_pictures_dir(const Environment& env);

// "Screenshots" in the pictures directory, else in the home directory, else
// the relative "Screenshots".
Path default_save_dir(const Environment& env);

// "~" and a leading "~/" replaced by the home directory when there is one;
// every other path unchanged.
Path expand_tilde(const Path& path, const Environment& env);

}  // namespace lumencrop
