// A program of the user's, started on a file and let go.
#include "delivery/open_with.h"

#include <fmt/format.h>

#include "base/paths.h"
#include "process/run.h"

namespace lumencrop {

Status open_with(const std::vector<std::string>& command, const Path& file_path) {
  std::vector<std::string> args(command.begin() + 1, command.end());
  // The path as it is: the program opens the file, so it needs the bytes
  // the file system knows, UTF-8 or not.
  args.push_back(operand_path(file_path));
  return start_detached({.program = command.front(), .args = std::move(args)},
                        {.start = fmt::format("spawning {}", command.front())});
}

}  // namespace lumencrop
