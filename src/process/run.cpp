// Running a program from its start to its end.
#include "process/run.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <utility>

#include "fs/descriptor_io.h"

namespace lumencrop {

namespace {

using Clock = std::chrono::steady_clock;

// The most each output stream of a timed run may bring: far beyond any real
// answer, and a bound on what a runaway tool can make us hold.
constexpr std::size_t MAX_STREAM_BYTES = std::size_t{16} << 20;

Error with_context(Error error, const std::string& message) {
  if (message.empty()) return error;
  return std::move(error).context(message);
}

// What was read of one output stream; `complete` once its end came. A
// read error ends the reading like the end does. `failed` when the stream
// brought more than the bound, or its bytes could not be kept.
struct Drained {
  std::string bytes;
  bool complete = false;
  bool failed = false;
};

// Reads one ready stream once.
void read_some(int fd, Drained& drained, Child& child) {
  char buffer[65536];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n < 0) {
    if (errno != EINTR && errno != EAGAIN) drained.complete = true;
    return;
  }
  if (n == 0) {
    drained.complete = true;
    return;
  }
  try {
    drained.bytes.append(buffer, static_cast<std::size_t>(n));
  } catch (...) {
    drained.failed = true;
  }
  if (drained.bytes.size() > MAX_STREAM_BYTES) drained.failed = true;
  if (drained.failed) {
    // The run has failed: the child is ended at once rather than left
    // writing into a pipe nobody reads.
    drained.bytes.clear();
    drained.complete = true;
    child.kill();
  }
}

// Reads the child's piped output streams, both in one loop, until each has
// ended or the deadline has come. A stream that is not piped is complete
// at once.
std::array<Drained, 2> drain(const std::array<FileDescriptor, 2>& streams,
                             Clock::time_point deadline, Child& child) {
  std::array<Drained, 2> drained;
  for (std::size_t i = 0; i < streams.size(); ++i) drained[i].complete = !streams[i].valid();
  for (;;) {
    std::array<pollfd, 2> waiting{};
    std::array<std::size_t, 2> which{};
    nfds_t count = 0;
    for (std::size_t i = 0; i < streams.size(); ++i) {
      if (drained[i].complete) continue;
      waiting[count] = {streams[i].get(), POLLIN, 0};
      which[count++] = i;
    }
    if (count == 0) break;
    const auto remaining = deadline - Clock::now();
    if (remaining <= Clock::duration::zero()) break;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(remaining).count();
    const timespec timeout{static_cast<time_t>(ns / 1'000'000'000),
                           static_cast<long>(ns % 1'000'000'000)};
    const int ready = ::ppoll(waiting.data(), count, &timeout, nullptr);
    if (ready < 0 && errno != EINTR) {
      for (Drained& one : drained) one.complete = true;
      break;
    }
    for (nfds_t k = 0; ready > 0 && k < count; ++k) {
      if (waiting[k].revents != 0) read_some(waiting[k].fd, drained[which[k]], child);
    }
  }
  return drained;
}

Result<FinishedRun> run_in_time(ProgramRun run, std::chrono::nanoseconds limit,
                                const StepMessages& messages) {
  const auto deadline = Clock::now() + limit;
  auto spawned = Child::spawn(std::move(run));
  if (!spawned) return fail(with_context(std::move(spawned.error()), messages.start));
  Child child = std::move(*spawned);
  child.take_stdin().reset();

  // The streams end once every process holding them is gone, which may be
  // after the child itself: something it left in the background can hold
  // them. So they are read first, bounded by the same deadline, and at the
  // deadline the child's whole group is ended, before it is reaped.
  const std::array<FileDescriptor, 2> streams{child.take_stdout(), child.take_stderr()};
  auto [out, err] = drain(streams, deadline, child);
  const bool in_time = out.complete && err.complete;
  if (!in_time) child.kill();

  // The process descriptor wakes us when the child ends: no polling delay.
  auto status = child.wait_or_kill(deadline - Clock::now());
  if (!status) return fail(with_context(std::move(status.error()), messages.wait));
  FinishedRun finished;
  // A stream beyond its bound had the child killed: unfinished, too.
  if (in_time && !out.failed && !err.failed) finished.status = *status;
  finished.output = std::move(out.bytes);
  finished.errors = std::move(err.bytes);
  return finished;
}

Result<FinishedRun> run_to_end(ProgramRun run, Input input, const StepMessages& messages) {
  const bool feed = run.stdin_mode == Stdio::pipe && !run.stdin_from.valid();
  const bool read = run.stdout_mode == Stdio::pipe;
  auto child = Child::spawn(std::move(run));
  if (!child) return fail(with_context(std::move(child.error()), messages.start));
  if (feed) {
    const FileDescriptor in = child->take_stdin();
    auto written =
        input.file >= 0 ? write_all_from(in.get(), input.file) : write_all(in.get(), input.bytes);
    if (!written) {
      return fail(with_context(std::move(written.error()), messages.feed));
    }
  }
  FinishedRun finished;
  if (read) {
    auto output = read_all(child->take_stdout().get());
    if (!output) return fail(with_context(std::move(output.error()), messages.read));
    finished.output = std::move(*output);
  }
  auto status = child->wait();
  if (!status) return fail(with_context(std::move(status.error()), messages.wait));
  finished.status = *status;
  return finished;
}

}  // namespace

Result<FinishedRun> run_program(ProgramRun run, Input input, const StepMessages& messages) {
  if (run.time_limit) {
    const auto limit = *run.time_limit;
    return run_in_time(std::move(run), limit, messages);
  }
  return run_to_end(std::move(run), input, messages);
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
