// Running a program from its start to its end, as its ProgramRun
// describes it: the one way every outside program that is not driven
// while it runs is run.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // output stream beyond its bound ended (it was killed and reaped).
  std::optional<ExitStatus> status{};
  std::string output{};  // standard output's bytes, when piped
  std::string errors{};  // standard error's bytes, when piped in a timed run

  bool succeeded() const { return status && status->success(); }
};

// Runs `run`:
// - with a time limit: reads its piped output streams in one loop, each
//   bounded to 16 MiB (a stream beyond that ends the run at once; it is kept
//   empty), and waits for it, all within the limit. A piped stdin is closed
//   at once: `input` is for untimed runs.
// - otherwise: with a piped stdin writes all of `input` and closes it (so
//   the child sees its end), then with a piped stdout reads it to its end,
//   then waits for the child.
// Every child is reaped before this returns.
Result<FinishedRun> run_program(ProgramRun run, Input input = {},
                                const StepMessages& messages = {});

// A program handed to the user (an editor, a file opener) or left to work
// on its own: it outlives us, in a session of its own, with the null device
// as its standard streams and no parent-death signal. Only its start can
// fail.
struct DetachedProgram {
  std::string program{};            // looked up on PATH
  std::vector<std::string> args{};  // argv[1..]
  std::string arg0{};               // argv[0] when not empty; otherwise the program's name
};

Status start_detached(DetachedProgram program, const StepMessages& messages = {});

}  // namespace lumencrop
