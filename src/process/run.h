// One child run to its end: started, given its input, its output read,
// waited for; each failing step reported with the caller's message for it.
#pragma once

#include <string>
#include <string_view>

#include "error.h"
#include "process/child.h"

namespace lumencrop {

// The message a failure of each step is wrapped in; the system error is its
// cause.
struct StepMessages {
  std::string start;
  std::string feed{};  // writing the input; used with a piped stdin
  std::string read{};  // reading the output; used with a piped stdout
  std::string wait;
};

struct FinishedRun {
  ExitStatus status;
  std::string output;  // empty unless stdout was piped
};

// Starts `options`; with a piped stdin writes all of `input` and closes it
// (so the child sees its end), then with a piped stdout reads it to its end,
// then waits for the child.
Result<FinishedRun> run_to_end(SpawnOptions options, std::string_view input,
                               const StepMessages& messages);

}  // namespace lumencrop
