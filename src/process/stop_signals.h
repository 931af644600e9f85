// The signals that ask a long run to finish its work rather than end on the
// spot (SIGINT, SIGTERM, SIGHUP), received in order while the run waits for
// its child; and sending one to another process and awaiting its end.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <optional>

#include "base/error.h"
#include "fs/file_descriptor.h"

namespace lumencrop {

class StopSignals {
 public:
  // Blocks SIGINT, SIGTERM, SIGHUP and SIGCHLD in the calling thread (so
  // the termination handlers no longer see the first three) and opens a
  // descriptor they are read from. Children still start with every signal
  // unblocked.
  static Result<StopSignals> catch_them();

  StopSignals(StopSignals&& other) noexcept;
  StopSignals& operator=(StopSignals&&) = delete;
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  // Drops what has come meanwhile and unblocks them again: a second stop
  // that came while the first was handled ends nothing.
  ~StopSignals();

  // What ended the wait.
  enum class Event { stop, child, time_up };
  // Waits until a stop signal or SIGCHLD comes, or `limit` has passed
  // (never without a limit). The stop signal that came is `stop` whatever
  // else came with it.
  Result<Event> wait(std::optional<std::chrono::nanoseconds> limit);

 private:
  StopSignals(FileDescriptor fd, sigset_t previous) : fd_(std::move(fd)), previous_(previous) {}
  FileDescriptor fd_;
  sigset_t previous_;
  bool restore_ = true;
};

// A process that is not our child, held by a pidfd: once opened it stays
// that process even should its pid be reused after it has ended.
class OtherProcess {
 public:
  // Nothing when no process has that pid.
  static Result<std::optional<OtherProcess>> open(pid_t pid);

  // Sends `sig`; a process that has ended meanwhile is no failure.
  Status send(int sig) const;
  // Waits up to `limit` for it to end: true when it has, false when it
  // still runs.
  Result<bool> await_end(std::chrono::nanoseconds limit) const;

 private:
  explicit OtherProcess(FileDescriptor fd) : fd_(std::move(fd)) {}
  FileDescriptor fd_;
};

}  // namespace lumencrop
