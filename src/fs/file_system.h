// What the program asks of the file system: whole-file reads, directory
// creation and existence checks.
#pragma once

#include <string>

#include "error.h"
#include "paths.h"

namespace lumencrop {

// The whole file at `path`.
Result<std::string> read_file(const Path& path);

// Whether something (of any kind; a dangling link is nothing) exists at `path`.
bool path_exists(const Path& path);

// mkdir -p: every missing directory of `path` with mode 0777 less the umask;
// one that already exists is fine.
Status create_directories(const Path& path);

}  // namespace lumencrop
