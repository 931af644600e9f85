// Running a program from its start to its end.
#include "process/run.h"

#include <chrono>
#include <cstddef>
#include <thread>
#include <utility>

#include "fs/descriptor_io.h"
#include "process/termination.h"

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

// What a reader got; `complete` is false when the deadline came before the
// end. A read error ends the reading like the end does. `failed` when the
// stream brought more than the bound, or the reader could not keep what it
// read.
struct Drained {
  std::string bytes;
  bool complete = false;
  bool failed = false;
};

Drained drain(const FileDescriptor& fd, Clock::time_point deadline) {
  Drained drained;
  const auto ended = read_until(fd.get(), drained.bytes, deadline, MAX_STREAM_BYTES);
  drained.complete = !ended || *ended;
  drained.failed = drained.bytes.size() > MAX_STREAM_BYTES;
  if (drained.failed) drained.bytes.clear();
  return drained;
}

// A reader thread for one pipe; joined by its destructor at the latest.
// Whatever goes wrong in the thread (a stream longer than the bound, no
// memory for the bytes) stays in it: the run fails, and the child is killed
// at once rather than left writing into a pipe nobody reads. A reader given
// no pipe has nothing to read and is complete at once.
class Reader {
 public:
  // False when the thread could not be started. The thread may kill
  // `child`, which is not reaped before the reader has finished.
  bool start(FileDescriptor fd, Clock::time_point deadline, Child& child) {
    if (!fd.valid()) {
      drained_.complete = true;
      return true;
    }
    try {
      // Started with the termination signals blocked, so it never runs the
      // termination handler and only the main thread does.
      const BlockedTerminationSignals blocked;
      thread_ = std::thread([this, fd = std::move(fd), deadline, &child] {
        try {
          drained_ = drain(fd, deadline);
        } catch (...) {
          drained_ = {{}, true, true};
        }
        if (drained_.failed) child.kill();
      });
      return true;
    } catch (...) {
      return false;
    }
  }

  Drained finish() {
    if (thread_.joinable()) thread_.join();
    return std::move(drained_);
  }

  Reader() = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
  Drained drained_;
};

Result<FinishedRun> run_detached(ProgramRun run, const StepMessages& messages) {
  // Nothing of the caller's may stay open in a program that outlives us
  // (a script reading our output would wait for it), and neither a
  // terminal the caller closes nor our own end may take it with it.
  run.stdin_mode = Stdio::null;
  run.stdout_mode = Stdio::null;
  run.stderr_mode = Stdio::null;
  run.stdin_from.reset();
  run.stderr_to = -1;
  run.own_process_group = false;
  run.new_session = true;
  run.dies_with_parent = false;
  auto child = Child::spawn(std::move(run));
  if (!child) return fail(with_context(std::move(child.error()), messages.start));
  child->detach();
  return FinishedRun{};
}

Result<FinishedRun> run_in_time(ProgramRun run, std::chrono::nanoseconds limit,
                                const StepMessages& messages) {
  // Declared before the child so that on every return path the child has
  // been killed and reaped, which ends its pipes, before a reader is joined.
  Reader out_reader;
  Reader err_reader;

  const auto deadline = Clock::now() + limit;
  auto spawned = Child::spawn(std::move(run));
  if (!spawned) return fail(with_context(std::move(spawned.error()), messages.start));
  Child child = std::move(*spawned);
  child.take_stdin().reset();

  if (!out_reader.start(child.take_stdout(), deadline, child) ||
      !err_reader.start(child.take_stderr(), deadline, child)) {
    child.kill();
    // A started reader may still kill the child: it ends first.
    out_reader.finish();
    err_reader.finish();
    (void)child.wait();
    return fail(with_context(Error("cannot start a reader thread"), messages.read));
  }

  // The streams end once every process holding them is gone, which may be
  // after the child itself: something it left in the background can hold
  // them. So the readers come first, bounded by the same deadline, and at
  // the deadline the child's whole group is ended, before it is reaped.
  Drained out = out_reader.finish();
  Drained err = err_reader.finish();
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
  if (run.detached) return run_detached(std::move(run), messages);
  if (run.time_limit) {
    const auto limit = *run.time_limit;
    return run_in_time(std::move(run), limit, messages);
  }
  return run_to_end(std::move(run), input, messages);
}

Status start_detached(ProgramRun run, const StepMessages& messages) {
  run.detached = true;
  auto started = run_program(std::move(run), {}, messages);
  if (!started) return fail(std::move(started.error()));
  return {};
}

}  // namespace lumencrop
