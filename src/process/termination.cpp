// The running-children table and the termination handlers.
#include "process/termination.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace lumencrop {

namespace {

// Lock-free atomics are the only shared state a signal handler may safely
// touch.
constexpr std::size_t CHILD_SLOTS = 32;
std::array<std::atomic<pid_t>, CHILD_SLOTS> running_children{};
static_assert(std::atomic<pid_t>::is_always_lock_free);

// The file to remove, written only while the handlers cannot run and only
// read by them once `unfinished_file_set` says it is complete.
std::array<char, PATH_MAX> unfinished_file{};
std::atomic<bool> unfinished_file_set{false};
// The same for a file set aside and the name it goes back to.
std::array<char, PATH_MAX> kept_file{};
std::array<char, PATH_MAX> kept_file_name{};
std::atomic<bool> kept_file_set{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Whether the default action of `sig` ends the process, and a handler can
// see it coming.
bool ends_the_process(int sig) {
  switch (sig) {
    case SIGKILL:  // cannot be caught
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:  // ignored by default
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:  // stop by default
      return false;
    default:
      return true;
  }
}

bool synchronous_fault(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
}

// Only async-signal-safe calls: kill, waitpid, unlink, rename, sigaction,
// pthread_sigmask, raise.
void on_termination_signal(int sig) {
  const int saved_errno = errno;
  // Every child is sent its SIGKILL before any is waited for, so one that
  // takes long to die (stuck in the kernel) keeps no other one alive.
  std::array<pid_t, CHILD_SLOTS> pids{};
  for (std::size_t i = 0; i < CHILD_SLOTS; ++i) {
    pids[i] = running_children[i].load();
    if (pids[i] > 0) {
      ::kill(pids[i], SIGKILL);
      // The group of a child that leads its own; while the child is
      // unreaped no other group can carry its pid as id, and for a child in
      // our group this finds none.
      ::kill(-pids[i], SIGKILL);
    }
  }
  for (const pid_t pid : pids) {
    if (pid <= 0) continue;
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  // Only now: the child that was writing it can no longer recreate it.
  if (unfinished_file_set.load()) ::unlink(unfinished_file.data());
  if (kept_file_set.load()) ::rename(kept_file.data(), kept_file_name.data());
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  // A fault raised again here ends the process at once, as does any other
  // signal now at its default.
  ::raise(sig);
  errno = saved_errno;
}

}  // namespace

sigset_t termination_set() {
  sigset_t set;
  sigemptyset(&set);
  // The C library refuses the real-time signals it keeps for itself.
  for (int sig = 1; sig <= SIGRTMAX; ++sig) {
    if (ends_the_process(sig) && !synchronous_fault(sig)) sigaddset(&set, sig);
  }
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

RemovedOnTermination::RemovedOnTermination(const char* path) {
  const std::size_t length = std::strlen(path);
  if (length >= unfinished_file.size()) return;
  BlockedTerminationSignals blocked;
  std::memcpy(unfinished_file.data(), path, length + 1);
  unfinished_file_set.store(true);
}

RemovedOnTermination::~RemovedOnTermination() {
  unfinished_file_set.store(false);
}

RestoredOnTermination::RestoredOnTermination(const char* kept, const char* name) {
  const std::size_t kept_length = std::strlen(kept);
  const std::size_t name_length = std::strlen(name);
  if (kept_length >= kept_file.size() || name_length >= kept_file_name.size()) return;
  BlockedTerminationSignals blocked;
  std::memcpy(kept_file.data(), kept, kept_length + 1);
  std::memcpy(kept_file_name.data(), name, name_length + 1);
  kept_file_set.store(true);
}

RestoredOnTermination::~RestoredOnTermination() {
  kept_file_set.store(false);
}

void install_termination_handlers() {
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  // A second signal waits until the first has ended the process.
  action.sa_mask = termination_set();
  // One call a signal: ours goes in, and what we were given (a handler, or
  // an ignore such as nohup's) goes back. Meanwhile every signal waits, and
  // an ignored one that came is dropped when its ignore goes back.
  sigset_t all;
  sigset_t previous_mask;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous_mask);
  for (int sig = 1; sig <= SIGRTMAX; ++sig) {
    if (!ends_the_process(sig)) continue;
    struct sigaction previous {};
    // Fails for the signals the C library reserves.
    if (::sigaction(sig, &action, &previous) != 0) continue;
    if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL)
      ::sigaction(sig, &previous, nullptr);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
}

}  // namespace lumencrop
