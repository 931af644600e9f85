// Running one outside program under a time limit.
#include "compositor/command.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "child_process.h"
#include "utf8.h"

namespace lumencrop {

namespace {

// Everything readable from `fd` until end of file or the first read error,
// as text when it is valid UTF-8 and empty otherwise.
std::string drain(FileDescriptor fd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  if (!is_valid_utf8(bytes)) return {};
  return bytes;
}

// A reader thread for one pipe; joined by its destructor at the latest.
class Reader {
 public:
  // False when the thread could not be started.
  bool start(FileDescriptor fd) {
    try {
      // Started with the termination signals blocked, so it never runs the
      // termination handler and only the main thread does.
      const BlockedTerminationSignals blocked;
      thread_ = std::thread([this, fd = std::move(fd)]() mutable { text_ = drain(std::move(fd)); });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  std::string finish() {
    if (thread_.joinable()) thread_.join();
    return std::move(text_);
  }

  Reader() = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
  std::string text_;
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
  auto spawned = Child::spawn(std::move(options));
  if (!spawned) return {};
  Child child = std::move(*spawned);

  if (!out_reader.start(child.take_stdout()) || !err_reader.start(child.take_stderr())) {
    child.kill();
    (void)child.wait();
    return {};
  }

  // The process descriptor wakes us when the child ends: no polling delay.
  bool success = false;
  auto status = child.wait_for(limit);
  if (status && status->has_value()) {
    success = (*status)->success();
  } else {
    // Still running at the limit, or lost track of: end it either way.
    child.kill();
    (void)child.wait();
  }

  CommandOutput output;
  output.stdout_text = out_reader.finish();
  output.stderr_text = err_reader.finish();
  output.success = success;
  return output;
}

}  // namespace lumencrop
