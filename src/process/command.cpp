// Running one outside program under a time limit.
#include "process/command.h"

#include <exception>
#include <system_error>
#include <thread>

#include "fs/descriptor_io.h"
#include "process/child.h"
#include "process/termination.h"
#include "utf8.h"

namespace lumencrop {

namespace {

// Everything readable from `fd` until end of file as text when it is valid
// UTF-8, and empty otherwise or after a read error.
std::string drain(const FileDescriptor& fd) {
  auto bytes = read_all(fd.get());
  if (!bytes || !is_valid_utf8(*bytes)) return {};
  return std::move(*bytes);
}

// A reader thread for one pipe; joined by its destructor at the latest. An
// exception in the thread (no memory for the text) is raised again by
// finish(), on the thread that started the run.
class Reader {
 public:
  // False when the thread could not be started.
  bool start(FileDescriptor fd) {
    try {
      // Started with the termination signals blocked, so it never runs the
      // termination handler and only the main thread does.
      const BlockedTerminationSignals blocked;
      thread_ = std::thread([this, fd = std::move(fd)] {
        try {
          text_ = drain(fd);
        } catch (...) {
          escaped_ = std::current_exception();
        }
      });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  std::string finish() {
    if (thread_.joinable()) thread_.join();
    if (escaped_) std::rethrow_exception(escaped_);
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
