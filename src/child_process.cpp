// Starting, waiting for and killing child processes, and the process-wide
// table of running children that the termination handlers read.
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

extern char** environ;

namespace lumencrop {

namespace {

constexpr std::array<int, 3> TERMINATION_SIGNALS{SIGINT, SIGTERM, SIGHUP};

// Running children, read by the termination handlers. Lock-free atomics are
// the only shared state a signal handler may safely touch. A pid is entered
// before its spawn can be interrupted by a termination signal and removed
// before it is reaped, so a handler never signals a recycled pid.
constexpr std::size_t CHILD_SLOTS = 32;
std::array<std::atomic<pid_t>, CHILD_SLOTS> running_children{};
static_assert(std::atomic<pid_t>::is_always_lock_free);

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

sigset_t termination_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : TERMINATION_SIGNALS) sigaddset(&set, sig);
  return set;
}

ExitStatus decode_status(int raw) {
  if (WIFSIGNALED(raw)) return {ExitStatus::Kind::signaled, WTERMSIG(raw)};
  return {ExitStatus::Kind::exited, WEXITSTATUS(raw)};
}

// `environ` with each override replacing every entry of the same name.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  for (const auto& [name, value] : overrides) {
    const std::string prefix = name + "=";
    std::erase_if(entries, [&](const std::string& entry) {
      return entry.compare(0, prefix.size(), prefix) == 0;
    });
    entries.push_back(prefix + value);
  }
  return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Owners for the spawn attribute objects, so every exit path destroys them.
struct FileActions {
  posix_spawn_file_actions_t value;
  FileActions() { posix_spawn_file_actions_init(&value); }
  ~FileActions() { posix_spawn_file_actions_destroy(&value); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

struct SpawnAttributes {
  posix_spawnattr_t value;
  SpawnAttributes() { posix_spawnattr_init(&value); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&value); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// Connects the child's descriptor `target` as `mode` asks. For a pipe,
// `parent_end` receives our end; `child_end` keeps the child's end alive
// until the spawn has happened.
Status connect_stream(FileActions& actions, int target, Stdio mode, FileDescriptor& parent_end,
                      FileDescriptor& child_end) {
  const bool is_input = target == STDIN_FILENO;
  switch (mode) {
    case Stdio::inherit:
      return {};
    case Stdio::null: {
      const int err = posix_spawn_file_actions_addopen(&actions.value, target, "/dev/null",
                                                       is_input ? O_RDONLY : O_WRONLY, 0);
      if (err != 0) return fail(Error::os(err));
      return {};
    }
    case Stdio::pipe: {
      auto pipe = make_pipe();
      if (!pipe) return fail(std::move(pipe.error()));
      auto& [read_end, write_end] = *pipe;
      parent_end = std::move(is_input ? write_end : read_end);
      child_end = std::move(is_input ? read_end : write_end);
      const int err = posix_spawn_file_actions_adddup2(&actions.value, child_end.get(), target);
      if (err != 0) return fail(Error::os(err));
      return {};
    }
  }
  return {};
}

int pidfd_open(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

void on_termination_signal(int sig) {
  const int saved_errno = errno;
  for (auto& slot : running_children) {
    const pid_t pid = slot.load();
    if (pid > 0) {
      ::kill(pid, SIGKILL);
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

BlockedTerminationSignals::BlockedTerminationSignals() {
  const sigset_t set = termination_set();
  ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

BlockedTerminationSignals::~BlockedTerminationSignals() {
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

std::string ExitStatus::to_string() const {
  return (kind == Kind::exited ? "exit status: " : "signal: ") + std::to_string(value);
}

Result<Child> Child::spawn(SpawnOptions options) {
  FileActions actions;
  Child child;
  child.kill_on_drop_ = options.kill_on_drop;
  FileDescriptor child_stdin, child_stdout, child_stderr;

  if (options.stdin_from.valid()) {
    const int err =
        posix_spawn_file_actions_adddup2(&actions.value, options.stdin_from.get(), STDIN_FILENO);
    if (err != 0) return fail(Error::os(err));
  } else if (auto s = connect_stream(actions, STDIN_FILENO, options.stdin_mode, child.stdin_,
                                     child_stdin);
             !s) {
    return fail(std::move(s.error()));
  }
  if (auto s =
          connect_stream(actions, STDOUT_FILENO, options.stdout_mode, child.stdout_, child_stdout);
      !s) {
    return fail(std::move(s.error()));
  }
  if (auto s =
          connect_stream(actions, STDERR_FILENO, options.stderr_mode, child.stderr_, child_stderr);
      !s) {
    return fail(std::move(s.error()));
  }
  // Whatever else is open here (another query's pipes, log files) must not
  // leak into the child, close-on-exec or not.
  if (const int err = posix_spawn_file_actions_addclosefrom_np(&actions.value, 3); err != 0) {
    return fail(Error::os(err));
  }

  // We ignore SIGPIPE and may block signals; the child starts clean.
  SpawnAttributes attributes;
  sigset_t defaults = termination_set();
  sigaddset(&defaults, SIGPIPE);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attributes.value, &defaults);
  posix_spawnattr_setsigmask(&attributes.value, &empty);
  posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> arg_texts;
  arg_texts.reserve(options.args.size() + 1);
  arg_texts.push_back(options.program);
  for (auto& arg : options.args) arg_texts.push_back(std::move(arg));
  auto argv = pointers_to(arg_texts);
  auto env_texts = child_environment(options.env_overrides);
  auto envp = pointers_to(env_texts);

  pid_t pid = -1;
  {
    // A termination signal between the start and the registration would
    // leave this child running after we are gone.
    const BlockedTerminationSignals blocked;
    const int err = ::posix_spawnp(&pid, options.program.c_str(), &actions.value, &attributes.value,
                                   argv.data(), envp.data());
    if (err != 0) return fail(Error::os(err));
    register_child(pid);
  }
  child.pid_ = pid;
  // Opened before anything can reap the child, so it refers to this child.
  child.pidfd_ = pidfd_open(pid);
  options.stdin_from.reset();
  return child;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      kill_on_drop_(other.kill_on_drop_),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    kill_on_drop_ = other.kill_on_drop_;
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

Child::~Child() {
  release();
}

void Child::release() {
  // Our pipe ends go first: a child blocked writing to us must not keep
  // the wait below from returning.
  stdin_.reset();
  stdout_.reset();
  stderr_.reset();
  if (!reaped()) {
    if (kill_on_drop_) kill();
    (void)wait();
  }
  close_pidfd();
}

void Child::close_pidfd() {
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
}

Result<ExitStatus> Child::wait() {
  if (reaped()) return fail(Error::os(ECHILD));
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
    if (errno == EINTR) continue;
    return fail(lost(errno));
  }
  return reap();
}

Result<std::optional<ExitStatus>> Child::try_wait() {
  if (reaped()) return fail(Error::os(ECHILD));
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno == EINTR) continue;
    return fail(lost(errno));
  }
  if (info.si_pid == 0) return std::optional<ExitStatus>{};
  auto status = reap();
  if (!status) return fail(std::move(status.error()));
  return std::optional<ExitStatus>{*status};
}

Result<std::optional<ExitStatus>> Child::wait_for(std::chrono::nanoseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    auto status = try_wait();
    if (!status || status->has_value()) return status;
    const auto remaining = deadline - Clock::now();
    if (remaining <= Clock::duration::zero()) return std::optional<ExitStatus>{};
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(remaining).count();
    if (pidfd_ >= 0) {
      // The descriptor becomes readable when the child ends.
      struct pollfd entry {
        pidfd_, POLLIN, 0
      };
      const struct timespec timeout {
        static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)
      };
      if (::ppoll(&entry, 1, &timeout, nullptr) < 0 && errno != EINTR) {
        return fail(Error::os(errno));
      }
    } else {
      // Without process descriptors (old kernels) fall back to short naps.
      const auto nap = std::min<std::int64_t>(ns, 10'000'000);
      const struct timespec pause { 0, static_cast<long>(nap) };
      ::nanosleep(&pause, nullptr);
    }
  }
}

void Child::kill() {
  // Until we reap it the pid cannot be reused, so this reaches our child.
  if (!reaped()) ::kill(pid_, SIGKILL);
}

Result<ExitStatus> Child::reap() {
  int raw = 0;
  pid_t got;
  int err = 0;
  {
    // Deregistered and reaped with the handlers held off, so that no
    // handler can see this pid after it has become free for reuse.
    const BlockedTerminationSignals blocked;
    deregister_child(pid_);
    do {
      got = ::waitpid(pid_, &raw, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) err = errno;
  }
  pid_ = -1;
  close_pidfd();
  if (got < 0) return fail(Error::os(err));
  return decode_status(raw);
}

Error Child::lost(int errnum) {
  // ECHILD: someone else reaped it; there is nothing left to wait for.
  if (errnum == ECHILD) {
    deregister_child(pid_);
    pid_ = -1;
    close_pidfd();
  }
  return Error::os(errnum);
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
