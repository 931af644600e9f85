// Reading the pictures directory out of the XDG user-directories file
// (user-dirs.dirs).
#pragma once

#include <optional>
#include <string_view>

#include "base/paths.h"

namespace lumencrop {

// The XDG_PICTURES_DIR entry of a user-dirs.dirs text, for the user whose
// home directory is `home`. The file is read as plain text, never run
// through a shell: a quoted value "$HOME/rest" is `home` joined with rest, an
// absolute value is taken as it is, and a backslash makes the next character
// literal. "$HOME/" alone disables the entry; relative values are ignored.
// Later lines override earlier ones, as when the file is sourced.
std::optional<Path> pictures_dir_from_user_dirs(std::string_view text, const Path& home);

}  // namespace lumencrop
