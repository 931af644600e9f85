// Child processes: a thin owner over starting a program the way
// posix_spawn does (a child sharing our memory until its exec) and waiting
// for it.
//
// Programs are started by name through PATH with each argument separate,
// never through a shell. Children start with every signal at its default
// disposition, an empty signal mask, and no descriptor of ours beyond 0, 1
// and 2. A Child that goes out of scope unreaped is killed and reaped, so no
// zombie and no stray process outlives its owner, unless it was let go on
// purpose (detach()). Every running child is recorded for the termination
// handlers, and a child that is waited for also dies with us when we are
// killed in a way no handler sees (SIGKILL).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "fs/file_descriptor.h"
#include "process/program_run.h"

namespace lumencrop {

// How a child ended, as waitpid reported it.
struct ExitStatus {
  enum class Kind { exited, signaled };
  Kind kind = Kind::exited;
  int value = 0;  // exit code or signal number

  bool success() const { return kind == Kind::exited && value == 0; }
  // "exit status: N" or "signal: N".
  std::string to_string() const;
};

// Sets SIGCHLD back to its default disposition. Left ignored by whoever
// started us, it would make the kernel reap our children before we can wait
// for them, and free their pids for reuse while we still signal them.
// Called by the entry before any child is started.
void restore_child_signal();

class Child {
 public:
  // Starts the child. The error is the system error of the failed start
  // (for instance "No such file or directory (os error 2)"); callers add
  // their context.
  static Result<Child> spawn(ProgramRun options);

  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  bool reaped() const { return pid_ <= 0; }

  // The parent's ends of the pipes asked for; empty descriptors otherwise
  // or once taken.
  FileDescriptor take_stdin() { return std::move(stdin_); }
  FileDescriptor take_stdout() { return std::move(stdout_); }
  FileDescriptor take_stderr() { return std::move(stderr_); }

  // Blocks until the child ends and reaps it.
  Result<ExitStatus> wait();
  // Reaps the child if it has ended; nothing when it still runs.
  Result<std::optional<ExitStatus>> try_wait();
  // Waits at most `limit` for the child to end (without polling), reaping it
  // if it did; nothing when it still runs after `limit`.
  Result<std::optional<ExitStatus>> wait_for(std::chrono::nanoseconds limit);
  // Waits at most `limit` for the child to end; one still running then is
  // killed and reaped, and the result is empty.
  Result<std::optional<ExitStatus>> wait_or_kill(std::chrono::nanoseconds limit);
  // Sends SIGKILL, to the whole group for a child in its own; a failure to
  // send is ignored.
  void kill();
  // Ends the child for good: our pipe ends closed, SIGKILL (to its group
  // when it leads one), reaped. Nothing when it has been reaped already.
  void stop();
  // Sends `sig` to the child alone (not its group), for a program that
  // ends its work on a signal; a failure to send is ignored.
  void send(int sig);
  // Lets the child run on by itself: it is no longer killed when this
  // object goes, nor by the termination handlers, and it is not reaped here
  // (it passes to the system when we end).
  void detach();

 private:
  Child() = default;
  void close_pidfd();
  // Reaps a child whose end has been observed.
  Result<ExitStatus> reap();
  // The error for a failed wait; forgets a child that is no longer ours.
  Error lost(int errnum);

  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool group_leader_ = false;
  FileDescriptor stdin_, stdout_, stderr_;
};

}  // namespace lumencrop
