// The running-children table and the termination handlers.
#include "process/termination.h"

#include <sys/wait.h>

#include <array>
#include <atomic>
#include <cerrno>

namespace lumencrop {

namespace {

constexpr std::array<int, 3> TERMINATION_SIGNALS{SIGINT, SIGTERM, SIGHUP};

// Lock-free atomics are the only shared state a signal handler may safely
// touch.
constexpr std::size_t CHILD_SLOTS = 32;
std::array<std::atomic<pid_t>, CHILD_SLOTS> running_children{};
static_assert(std::atomic<pid_t>::is_always_lock_free);

void on_termination_signal(int sig) {
  const int saved_errno = errno;
  for (auto& slot : running_children) {
    const pid_t pid = slot.load();
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      // The group of a child that leads its own; while the child is
      // unreaped no other group can carry its pid as id, and for a child in
      // our group this finds none.
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  errno = saved_errno;
}

}  // namespace

sigset_t termination_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : TERMINATION_SIGNALS) sigaddset(&set, sig);
  return set;
}

BlockedTerminationSignals::BlockedTerminationSignals() {
  const sigset_t set = termination_set();
  ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

BlockedTerminationSignals::~BlockedTerminationSignals() {
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void register_child(pid_t pid) {
  // With every slot taken the child simply goes untracked: the handlers
  // cannot kill it, but it is still waited for normally.
  for (auto& slot : running_children) {
    pid_t expected = 0;
    if (slot.compare_exchange_strong(expected, pid)) return;
  }
}

void deregister_child(pid_t pid) {
  for (auto& slot : running_children) {
    pid_t expected = pid;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

void install_termination_handlers() {
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  action.sa_mask = termination_set();
  for (int sig : TERMINATION_SIGNALS) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) != 0) continue;
    // An ignored signal stays ignored, as the user who started us wanted.
    if (current.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
}

}  // namespace lumencrop
