// Running one outside program under a time limit.
#include "process/command.h"

#include <chrono>
#include <exception>
#include <system_error>
#include <thread>

#include "fs/descriptor_io.h"
#include "process/child.h"
#include "process/termination.h"
#include "utf8.h"

namespace lumencrop {

namespace {

using Clock = std::chrono::steady_clock;

// What a reader got: the bytes as text when they are valid UTF-8, empty
// otherwise; `complete` is false when the deadline came before the end. A
// read error ends the reading like the end does.
struct Drained {
  std::string text;
  bool complete = false;
};

Drained drain(const FileDescriptor& fd, Clock::time_point deadline) {
  Drained drained;
  const auto ended = read_until(fd.get(), drained.text, deadline);
  drained.complete = !ended || *ended;
  if (!is_valid_utf8(drained.text)) drained.text.clear();
  return drained;
}

// A reader thread for one pipe; joined by its destructor at the latest. An
// exception in the thread (no memory for the text) is raised again by
// finish(), on the thread that started the run.
class Reader {
 public:
  // False when the thread could not be started.
  bool start(FileDescriptor fd, Clock::time_point deadline) {
    try {
      // Started with the termination signals blocked, so it never runs the
      // termination handler and only the main thread does.
      const BlockedTerminationSignals blocked;
      thread_ = std::thread([this, fd = std::move(fd), deadline] {
        try {
          drained_ = drain(fd, deadline);
        } catch (...) {
          escaped_ = std::current_exception();
        }
      });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  Drained finish() {
    if (thread_.joinable()) thread_.join();
    if (escaped_) std::rethrow_exception(escaped_);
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
  std::exception_ptr escaped_;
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

  if (!out_reader.start(child.take_stdout(), deadline) ||
      !err_reader.start(child.take_stderr(), deadline)) {
    child.kill();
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
  output.success = in_time && status && status->has_value() && (*status)->success();
  return output;
}

}  // namespace lumencrop
