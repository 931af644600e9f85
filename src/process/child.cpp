// Starting, waiting for and killing child processes.
#include "process/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "process/termination.h"

extern char** environ;

namespace lumencrop {

namespace {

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
// `init_error` is the initialisation's result; only a successfully
// initialised object is used or destroyed.
struct FileActions {
  posix_spawn_file_actions_t value;
  int init_error = posix_spawn_file_actions_init(&value);
  FileActions() = default;
  ~FileActions() {
    if (init_error == 0) posix_spawn_file_actions_destroy(&value);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

struct SpawnAttributes {
  posix_spawnattr_t value;
  int init_error = posix_spawnattr_init(&value);
  SpawnAttributes() = default;
  ~SpawnAttributes() {
    if (init_error == 0) posix_spawnattr_destroy(&value);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// The child's signal state: every signal at its default action (we ignore
// SIGPIPE, and whoever started us may have left others ignored), and an
// empty mask; and its process group when it is to lead its own.
Status set_attributes(SpawnAttributes& attributes, bool own_process_group) {
  sigset_t defaults;
  sigfillset(&defaults);
  sigset_t empty;
  sigemptyset(&empty);
  int err = posix_spawnattr_setsigdefault(&attributes.value, &defaults);
  if (err == 0) err = posix_spawnattr_setsigmask(&attributes.value, &empty);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (own_process_group) {
    // Group 0: a new group whose id is the child's pid.
    if (err == 0) err = posix_spawnattr_setpgroup(&attributes.value, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  if (err == 0) err = posix_spawnattr_setflags(&attributes.value, flags);
  if (err != 0) return fail(Error::os(err));
  return {};
}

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

}  // namespace

void restore_child_signal() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGCHLD, &action, nullptr);
}

std::string ExitStatus::to_string() const {
  return (kind == Kind::exited ? "exit status: " : "signal: ") + std::to_string(value);
}

Result<Child> Child::spawn(SpawnOptions options) {
  FileActions actions;
  if (actions.init_error != 0) return fail(Error::os(actions.init_error));
  Child child;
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

  SpawnAttributes attributes;
  if (attributes.init_error != 0) return fail(Error::os(attributes.init_error));
  if (auto s = set_attributes(attributes, options.own_process_group); !s)
    return fail(std::move(s.error()));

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
  child.group_leader_ = options.own_process_group;
  // Opened before anything can reap the child, so it refers to this child.
  child.pidfd_ = pidfd_open(pid);
  options.stdin_from.reset();
  return child;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      group_leader_(std::exchange(other.group_leader_, false)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    kill_and_reap();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    group_leader_ = std::exchange(other.group_leader_, false);
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

Child::~Child() {
  kill_and_reap();
}

void Child::kill_and_reap() {
  // Our pipe ends go first: a child blocked writing to us must not keep
  // the wait below from returning.
  stdin_.reset();
  stdout_.reset();
  stderr_.reset();
  if (!reaped()) {
    kill();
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

Result<std::optional<ExitStatus>> Child::wait_or_kill(std::chrono::nanoseconds limit) {
  auto status = wait_for(limit);
  if (!status || status->has_value()) return status;
  kill();
  auto killed = wait();
  if (!killed) return fail(std::move(killed.error()));
  return std::optional<ExitStatus>{};
}

void Child::kill() {
  // Until we reap it the pid cannot be reused, nor can the id of the group
  // it leads, so this reaches our child and its group alone.
  if (!reaped()) ::kill(group_leader_ ? -pid_ : pid_, SIGKILL);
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

}  // namespace lumencrop
