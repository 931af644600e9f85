// Running a program from its start to its end.
#include "process/run.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "process/deadline.h"

namespace lumencrop {

namespace {

// How long a child that stopped reading its input is given to end on its
// own, so that its status can say why (a wl-copy that could not reach the
// compositor exits at once).
constexpr auto UNREAD_INPUT_GRACE = std::chrono::seconds(1);

Error with_context(Error error, const std::string& message) {
  if (message.empty()) return error;
  return std::move(error).context(message);
}

// A bound as people read it: "16 MiB", "4 KiB", or its bytes.
std::string bound_text(std::size_t bytes) {
  if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0)
    return fmt::format("{} MiB", bytes >> 20);
  if (bytes >= 1024 && bytes % 1024 == 0) return fmt::format("{} KiB", bytes >> 10);
  return fmt::format("{} bytes", bytes);
}

}  // namespace

Status FinishedRun::judged() const {
  if (beyond_bound)
    return fail(fmt::format("{} printed more than {}", program, bound_text(output_limit)));
  if (!status) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        time_limit.value_or(std::chrono::nanoseconds::zero()));
    return fail(fmt::format("{} did not finish within {} ms", program, ms.count()));
  }
  if (!status->success())
    return fail(fmt::format("{} exited with {}", program, status->to_string()));
  return {};
}

Result<FinishedRun> run_program(ProgramRun run, Input input, const StepMessages& messages,
                                const OutputConsumer* consumer) {
  const Deadline deadline = Deadline::after(run.time_limit);
  const std::size_t limit = run.output_limit;
  std::string program = run.program;
  const auto time_limit = run.time_limit;
  auto spawned = Child::spawn(std::move(run));
  if (!spawned) return fail(with_context(std::move(spawned.error()), messages.start));
  Child child = std::move(*spawned);

  // The streams end once every process holding them is gone, which may be
  // after the child itself: something it left in the background can hold
  // them. So they are served first, bounded by the same deadline, and at the
  // deadline the child's whole group is ended, before it is reaped.
  auto pumped = pump({.input = child.take_stdin(),
                      .feed = input,
                      .output = child.take_stdout(),
                      .errors = child.take_stderr(),
                      .limit = limit,
                      .consumer = consumer},
                     deadline);
  if (!pumped) {
    child.stop();
    return fail(with_context(std::move(pumped.error()), messages.wait));
  }
  FinishedRun finished{.output = std::move(pumped->output),
                       .errors = std::move(pumped->errors),
                       .beyond_bound = pumped->beyond_bound,
                       .feed_error = std::move(pumped->feed_error),
                       .program = std::move(program),
                       .time_limit = time_limit,
                       .output_limit = limit};
  if (!pumped->in_time || pumped->beyond_bound) {
    // Unfinished: a stream beyond its bound is no answer either, and the
    // child may still be writing into a pipe nobody reads.
    child.stop();
    return finished;
  }
  // The process descriptor wakes us when the child ends: no polling delay.
  if (finished.feed_error) {
    auto status = child.wait_or_kill(std::min<std::chrono::nanoseconds>(
        UNREAD_INPUT_GRACE, deadline.limited() ? deadline.remaining() : UNREAD_INPUT_GRACE));
    if (!status) return fail(with_context(std::move(status.error()), messages.wait));
    finished.status = *status;
  } else if (deadline.limited()) {
    auto status = child.wait_or_kill(deadline.remaining());
    if (!status) return fail(with_context(std::move(status.error()), messages.wait));
    finished.status = *status;
  } else {
    auto status = child.wait();
    if (!status) return fail(with_context(std::move(status.error()), messages.wait));
    finished.status = *status;
  }
  return finished;
}

Status start_detached(DetachedProgram program, const StepMessages& messages) {
  // Nothing of the caller's may stay open in a program that outlives us
  // (a script reading our output would wait for it), and neither a
  // terminal the caller closes nor our own end may take it with it.
  auto child = Child::spawn({.program = std::move(program.program),
                             .args = std::move(program.args),
                             .arg0 = std::move(program.arg0),
                             .stdin_mode = Stdio::null,
                             .stdout_mode = Stdio::null,
                             .stderr_mode = Stdio::null,
                             .new_session = true,
                             .dies_with_parent = false});
  if (!child) return fail(with_context(std::move(child.error()), messages.start));
  child->detach();
  return {};
}

}  // namespace lumencrop
