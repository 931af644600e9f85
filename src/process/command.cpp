// Running one outside program under a time limit.
#include "process/command.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "process/run.h"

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
  auto finished = run_program({.program = program,
                               .args = args,
                               .env_overrides = {{"LC_ALL", "C"}, {"LANG", "C"}},
                               .stdin_mode = Stdio::null,
                               .stdout_mode = Stdio::pipe,
                               .stderr_mode = Stdio::pipe,
                               .own_process_group = true,
                               .time_limit = limit});
  if (!finished)
    return {.stdout_text = {},
            .stderr_text = {},
            .success = false,
            .failure = fmt::format("not started: {}", finished.error().message())};
  std::string failure;
  if (!finished->status)
    failure = fmt::format("no end within {} ms, or an output beyond its bound: killed",
                          std::chrono::duration_cast<std::chrono::milliseconds>(limit).count());
  else if (!finished->status->success())
    failure = finished->status->to_string();
  return {.stdout_text = valid_or_empty(std::move(finished->output)),
          .stderr_text = valid_or_empty(std::move(finished->errors)),
          .success = finished->succeeded(),
          .failure = std::move(failure)};
}

}  // namespace lumencrop
