// Running one outside program under a time limit.
#include "process/command.h"

#include <chrono>
#include <cstddef>
#include <thread>

#include "fs/descriptor_io.h"
#include "process/child.h"
#include "process/termination.h"
#include "utf8.h"

namespace lumencrop {

namespace {

using Clock = std::chrono::steady_clock;

// The most each output stream of a run may bring: far beyond any real
// answer, and a bound on what a runaway tool can make us hold.
constexpr std::size_t MAX_STREAM_BYTES = std::size_t{16} << 20;

// What a reader got: the bytes as text when they are valid UTF-8, empty
// otherwise; `complete` is false when the deadline came before the end. A
// read error ends the reading like the end does. `failed` when the stream
// brought more than the bound, or the reader could not keep what it read.
struct Drained {
  std::string text;
  bool complete = false;
  bool failed = false;
};

Drained drain(const FileDescriptor& fd, Clock::time_point deadline) {
  Drained drained;
  const auto ended = read_until(fd.get(), drained.text, deadline, MAX_STREAM_BYTES);
  drained.complete = !ended || *ended;
  drained.failed = drained.text.size() > MAX_STREAM_BYTES;
  if (drained.failed || !is_valid_utf8(drained.text)) drained.text.clear();
  return drained;
}

// A reader thread for one pipe; joined by its destructor at the latest.
// Whatever goes wrong in the thread (a stream longer than the bound, no
// memory for the text) stays in it: the run fails, and the child is killed
// at once rather than left writing into a pipe nobody reads.
class Reader {
 public:
  // False when the thread could not be started. The thread may kill
  // `child`, which is not reaped before the reader has finished.
  bool start(FileDescriptor fd, Clock::time_point deadline, Child& child) {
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

}  // namespace

CommandOutput run_command(const std::string& program, const std::vector<std::string>& args,
                          std::chrono::nanoseconds limit) {
  // Declared before the child so that on every return path the child has
  // been killed and reaped, which ends its pipes, before a reader is joined.
  Reader out_reader;
  Reader err_reader;

  SpawnOptions options;
  options.program = program;
  options.args = args;
  options.env_overrides = {{"LC_ALL", "C"}, {"LANG", "C"}};
  options.stdin_mode = Stdio::null;
  options.stdout_mode = Stdio::pipe;
  options.stderr_mode = Stdio::pipe;
  options.own_process_group = true;
  const auto deadline = Clock::now() + limit;
  auto spawned = Child::spawn(std::move(options));
  if (!spawned) return {};
  Child child = std::move(*spawned);

  if (!out_reader.start(child.take_stdout(), deadline, child) ||
      !err_reader.start(child.take_stderr(), deadline, child)) {
    child.kill();
    // A started reader may still kill the child: it ends first.
    out_reader.finish();
    err_reader.finish();
    (void)child.wait();
    return {};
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
  const auto status = child.wait_or_kill(deadline - Clock::now());
  CommandOutput output;
  output.stdout_text = std::move(out.text);
  output.stderr_text = std::move(err.text);
  output.success = in_time && !out.failed && !err.failed && status && status->has_value() &&
                   (*status)->success();
  return output;
}

}  // namespace lumencrop
