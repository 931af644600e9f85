// Running one outside program under a time limit: both output streams
// drained, the run judged by its exit status alone.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace lumencrop {

// The result of one finished run. Every way of failing collapses into
// `success` being false.
struct CommandOutput {
  std::string stdout_text;  // empty when the bytes were not UTF-8
  std::string stderr_text;  // likewise
  bool success = false;     // exited normally with status 0 within the limit
  // Why `success` is false, for a debug line: the start's error, the time
  // limit, or how the program ended. Empty after a success.
  std::string failure{};
};

// Runs `program` (looked up on PATH) with `args`, LC_ALL and LANG forced to
// "C", standard input from /dev/null, in a process group of its own. A
// child still running `limit` after its start, or whose streams are still
// open then, is killed with its group, as is one writing more than 16 MiB to
// either stream (the run then fails); it is always reaped before this
// returns.
CommandOutput run_command(const std::string& program, const std::vector<std::string>& args,
                          std::chrono::nanoseconds limit);

}  // namespace lumencrop
