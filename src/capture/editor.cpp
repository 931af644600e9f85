// The editor, started and let go.
#include "capture/editor.h"

#include <fmt/format.h>

#include "process/child.h"

namespace lumencrop {

Status open_in_editor(const std::vector<std::string>& command, const Path& file_path) {
  SpawnOptions options;
  options.program = command.front();
  options.args.assign(command.begin() + 1, command.end());
  // The path as it is: the editor opens the file, so it needs the bytes the
  // file system knows, UTF-8 or not.
  options.args.push_back(file_path);
  // Nothing of the caller's may stay open in a program that outlives us,
  // and neither a terminal the caller closes nor our own end may take the
  // editor with it.
  options.stdin_mode = Stdio::null;
  options.stdout_mode = Stdio::null;
  options.stderr_mode = Stdio::null;
  options.new_session = true;
  options.dies_with_parent = false;
  auto editor = Child::spawn(std::move(options));
  if (!editor) return fail(editor.error().context(fmt::format("spawning {}", command.front())));
  editor->detach();
  return {};
}

}  // namespace lumencrop
