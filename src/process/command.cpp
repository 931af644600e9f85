// Running one outside program under a time limit.
#include "process/command.h"

#include "process/run.h"
#include "utf8.h"

namespace lumencrop {

namespace {

// One malformed byte drops the whole text: "ok" followed by 0xFF gives "", not "ok".
std::string valid_or_empty(std::string bytes) {
  if (!is_valid_utf8(bytes)) bytes.clear();
  return bytes;
}

}  // namespace

CommandOutput run_command(const std::string& program, const std::vector<std::string>& args,
                          std::chrono::nanoseconds limit) {
  // The time limit selects run_program's timed path, the only one that reads a piped standard
  // error.
  auto finished = run_program({.program = program,
                               .args = args,
                               .env_overrides = {{"LC_ALL", "C"}, {"LANG", "C"}},
                               .stdin_mode = Stdio::null,
                               .stdout_mode = Stdio::pipe,
                               .stderr_mode = Stdio::pipe,
                               .own_process_group = true,
                               .time_limit = limit});
  if (!finished) return {};
  // A run killed at its limit has no status, so success is false, yet the text read until then is
  // still returned. Text dropped as invalid leaves success unchanged.
  return {.stdout_text = valid_or_empty(std::move(finished->output)),
          .stderr_text = valid_or_empty(std::move(finished->errors)),
          .success = finished->succeeded()};
}

}  // namespace lumencrop
