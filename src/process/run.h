// Running a program from its start to its end, as its ProgramRun
// describes it: the one way every outside program that is not driven
// while it runs is run.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "process/child.h"
#include "process/program_run.h"
#include "process/pump.h"

namespace lumencrop {

// The message a failure of each step is wrapped in; the system error is its
// cause. An empty message leaves the error as it is.
struct StepMessages {
  std::string start{};
  std::string wait{};
};

struct FinishedRun {
  // How the program ended; empty when its time limit or an output stream
  // beyond its bound ended it (it was killed and reaped).
  std::optional<ExitStatus> status{};
  std::string output{};  // standard output's bytes, when piped and collected
  std::string errors{};  // standard error's bytes, when piped
  // The stream that brought more than the run's output_limit (or more than
  // the consumer wanted).
  std::optional<ChildStream> beyond_bound{};
  // Why its piped standard input could not be fed whole (it closed it
  // early); what that means is the caller's to judge.
  std::optional<Error> feed_error{};

  // What the run was: the program's name and its limits, for judged().
  std::string program{};
  std::optional<std::chrono::nanoseconds> time_limit{};
  std::size_t output_limit = 0;

  bool succeeded() const { return status && status->success(); }
  // Ended by the time limit rather than by a stream beyond its bound.
  bool timed_out() const { return !status && !beyond_bound; }
  // The run judged as a program whose work we report is: "{program}
  // printed more than {bound}", "{program} did not finish within {N} ms",
  // "{program} exited with {status}", or success.
  Status judged() const;
};

// Runs `run`: feeds a piped standard input with `input` and closes it (at
// once when there is none), reads its piped output streams (standard output
// into `consumer` when one is given), all in one loop, and waits for it,
// within run.time_limit when set. A child that stops reading its input
// before the end is given a second to end, then killed. Every child is
// reaped before this returns.
Result<FinishedRun> run_program(ProgramRun run, Input input = {}, const StepMessages& messages = {},
                                const OutputConsumer* consumer = nullptr);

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
