// The stop signals, through a signalfd; another process's end, through a
// pidfd.
#include "process/stop_signals.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace lumencrop {

namespace {

// The one set behind the signal mask, the signalfd and the draining in the destructor; a signal
// blocked but left out of the descriptor would stay pending unseen.
sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  // A blocked SIGCHLD is queued even at its default disposition, so the
  // end of the child waited for wakes the same wait.
  sigaddset(&set, SIGCHLD);
  return set;
}

// `fd` readable within `limit` (forever when absent): true, or false when
// the time is up. EINTR counts as not yet.
Result<bool> readable_within(int fd, std::optional<std::chrono::nanoseconds> limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::hours(0));
  for (;;) {
    struct pollfd entry {
      fd, POLLIN, 0
    };
    timespec timeout{};
    timespec* bound = nullptr;
    if (limit) {
      // Worked out afresh on each turn, so an interrupted wait does not start its limit over. The
      // floor of zero matters because ppoll refuses a negative timeout; 1.5 s left becomes tv_sec
      // 1 and tv_nsec 500000000.
      const auto left =
          std::max(std::chrono::nanoseconds(0),
                   std::chrono::nanoseconds(deadline - std::chrono::steady_clock::now()));
      timeout.tv_sec = static_cast<time_t>(left.count() / 1000000000);
      timeout.tv_nsec = static_cast<long>(left.count() % 1000000000);
      bound = &timeout;
    }
    const int ready = ::ppoll(&entry, 1, bound, nullptr);
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return fail(Error::os(errno));
  }
}

}  // namespace

// Blocking comes before the descriptor is opened, so a signal arriving in between stays pending
// and is read later.
Result<StopSignals> StopSignals::catch_them() {
  const sigset_t set = stop_set();
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &set, &previous);
  // Non-blocking, so that the reading loop in wait() ends once the queue is empty instead of
  // hanging there.
  const int raw = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (raw < 0) {
    const int errnum = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return fail(Error::os(errnum));
  }
  return StopSignals(FileDescriptor(raw), previous);
}

// Clears the source's restore_, so only the object moved to drains the signals and puts the old
// mask back.
StopSignals::StopSignals(StopSignals&& other) noexcept
    : fd_(std::move(other.fd_)),
      previous_(other.previous_),
      restore_(std::exchange(other.restore_, false)) {}

StopSignals::~StopSignals() {
  if (!restore_) return;
  const sigset_t set = stop_set();
  const timespec now{};
  // The zero timeout takes one pending signal per call without waiting. This must precede the
  // restored mask, which would otherwise deliver them.
  while (::sigtimedwait(&set, nullptr, &now) > 0) {
  }
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

Result<StopSignals::Event> StopSignals::wait(std::optional<std::chrono::nanoseconds> limit) {
  auto ready = readable_within(fd_.get(), limit);
  if (!ready) return fail(ready.error());
  if (!*ready) return Event::time_up;
  // One record other than SIGCHLD turns this to stop and nothing turns it back: SIGTERM followed
  // by SIGCHLD gives stop.
  Event event = Event::child;
  signalfd_siginfo info{};
  while (::read(fd_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (info.ssi_signo != SIGCHLD) event = Event::stop;
  }
  return event;
}

Result<std::optional<OtherProcess>> OtherProcess::open(pid_t pid) {
  const int raw = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (raw < 0 && errno == ESRCH) return std::optional<OtherProcess>();
  if (raw < 0) return fail(Error::os(errno));
  return std::optional<OtherProcess>(OtherProcess(FileDescriptor(raw)));
}

Status OtherProcess::send(int sig) const {
  if (::syscall(SYS_pidfd_send_signal, fd_.get(), sig, nullptr, 0) != 0 && errno != ESRCH)
    return fail(Error::os(errno));
  return {};
}

Result<bool> OtherProcess::await_end(std::chrono::nanoseconds limit) const {
  // A pidfd turns readable when its process ends, so the same wait serves here.
  return readable_within(fd_.get(), limit);
}

}  // namespace lumencrop
