// Running a program from its start to its end, as its ProgramRun
// describes it: the one way every outside program that is not driven
// while it runs is run.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "process/child.h"
#include "process/program_run.h"

namespace lumencrop {

// The message a failure of each step is wrapped in; the system error is its
// cause. An empty message leaves the error as it is.
struct StepMessages {
  std::string start{};
  std::string feed{};  // writing the input; used with a piped stdin
  std::string read{};  // reading the output; used with piped output
  std::string wait{};
};

// What an untimed run_program writes into a piped standard input: these
// bytes, or, when `file` is set, what that descriptor gives from its offset
// to its end (the descriptor stays the caller's).
struct Input {
  std::string_view bytes{};
  int file = -1;
};

struct FinishedRun {
  // How the program ended; empty for a timed run that its limit or an
  // output stream beyond its bound ended (it was killed and reaped), and for
  // a detached run.
  std::optional<ExitStatus> status{};
  std::string output{};  // standard output's bytes, when piped
  std::string errors{};  // standard error's bytes, when piped in a timed run

  bool succeeded() const { return status && status->success(); }
};

// Runs `run`:
// - detached: starts it and lets it go; the result is empty.
// - with a time limit: reads its piped output streams on threads of their
//   own, each bounded to 16 MiB (a stream beyond that ends the run at once;
//   it is kept empty), and waits for it, all within the limit. A piped stdin is closed at once:
//   `input` is for untimed runs.
// - otherwise: with a piped stdin writes all of `input` and closes it (so
//   the child sees its end), then with a piped stdout reads it to its end,
//   then waits for the child.
// Every child is reaped before this returns, but a detached one.
Result<FinishedRun> run_program(ProgramRun run, Input input = {},
                                const StepMessages& messages = {});

// Runs `run` detached, whatever its `detached` says: a program handed to
// the user, of which only the start can fail.
Status start_detached(ProgramRun run, const StepMessages& messages = {});

}  // namespace lumencrop
