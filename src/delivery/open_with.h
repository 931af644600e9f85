// Handing a saved file to a program of the user's (the editor, the file
// opener), which stays open after we have ended.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/paths.h"

namespace lumencrop {

// Starts `command` (a program found through PATH and its leading arguments,
// not empty) with `file_path` appended, in a session of its own, with the
// null device as its standard streams, and does not wait for it. Fails
// with "spawning {}" (the program) and the system error as cause.
Status open_with(const std::vector<std::string>& command, const Path& file_path);

}  // namespace lumencrop
