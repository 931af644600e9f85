// Starting, waiting for and killing child processes.
#include "process/child.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "fs/descriptor_io.h"
#include "fs/path_search.h"
#include "process/deadline.h"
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

// Everything the child needs between its start and the exec, prepared by
// the parent beforehand as plain data: the child runs in the parent's
// memory, while other threads of ours may be running, so it allocates
// nothing, takes no lock, and writes nothing that the parent reads later
// (a failed start is reported through the `report` pipe).
struct ChildPlan {
  std::array<int, 3> streams{-1, -1, -1};  // the descriptor for 0, 1, 2; -1 inherits
  int report = -1;                         // where a failed start's errno goes
  pid_t parent = 0;                        // when set, the child dies with it
  bool own_group = false;                  // leads a process group of its own
  bool new_session = false;                // leads a session (and group) of its own
  const char* file = nullptr;              // the program, found on PATH by the parent
  char* const* argv = nullptr;
  char* const* envp = nullptr;
};

// The descriptor the report pipe is moved to in the child, so that every
// descriptor above it can be closed at once.
constexpr int REPORT_FD = 3;

// The child's code must not touch the sanitizer's shadow memory, which it
// shares with the parent: redzones it poisoned on a stack that the parent
// later unmaps would be reported against whatever reuses those pages.
#if defined(__SANITIZE_ADDRESS__)
#define LUMENCROP_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMENCROP_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef LUMENCROP_ADDRESS_SANITIZER
#define LUMENCROP_CHILD_SIDE [[gnu::no_sanitize_address]]
#else
#define LUMENCROP_CHILD_SIDE
#endif

LUMENCROP_CHILD_SIDE [[noreturn]] void report_and_exit(int fd, int errnum) {
  (void)!::write(fd, &errnum, sizeof errnum);
  ::_exit(127);
}

LUMENCROP_CHILD_SIDE [[noreturn]] void become_child(const ChildPlan& plan) {
  // A session of its own also leads a new group; otherwise group 0: a new
  // group whose id is the child's pid. Either is there before the exec and
  // so before spawn() returns.
  if (plan.new_session) {
    if (::setsid() < 0) report_and_exit(plan.report, errno);
  } else if (plan.own_group && ::setpgid(0, 0) != 0) {
    report_and_exit(plan.report, errno);
  }
  // Every disposition back to its default (the C library refuses its own
  // signals, which it keeps at what it needs); the mask goes last, so that
  // no handler of ours runs in the child, on memory it shares with us.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  }
  // The report descriptor first goes above the standard streams' sources.
  const int report = ::fcntl(plan.report, F_DUPFD_CLOEXEC, REPORT_FD + 1);
  if (report < 0) report_and_exit(plan.report, errno);
  for (int target = 0; target < 3; ++target) {
    const int source = plan.streams[static_cast<std::size_t>(target)];
    if (source < 0) continue;
    // dup2 onto itself would keep the close-on-exec flag.
    const int done = source == target ? ::fcntl(target, F_SETFD, 0) : ::dup2(source, target);
    if (done < 0) report_and_exit(report, errno);
  }
  if (::dup3(report, REPORT_FD, O_CLOEXEC) < 0) report_and_exit(report, errno);
  // Whatever else is open here (another query's pipes, log files) must not
  // leak into the child, close-on-exec or not.
  ::closefrom(REPORT_FD + 1);
  if (plan.parent != 0) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_and_exit(REPORT_FD, errno);
    // A parent that ended before the call above sends no signal any more.
    if (::getppid() != plan.parent) ::_exit(127);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.file, plan.argv, plan.envp);
  report_and_exit(REPORT_FD, errno);
}

// Unused where the sanitizer build forks instead.
[[maybe_unused]] LUMENCROP_CHILD_SIDE int child_entry(void* plan) {
  become_child(*static_cast<const ChildPlan*>(plan));
}

// The children's stack: the parent's stays in use by the parent's own
// frame, suspended below the clone. Untouched pages cost nothing, so it is
// generous; a guard page below turns an overflow into a fault instead of a
// write into our memory. It is made at the first start and kept: a child
// is done with it once it has called exec or ended, which is when the clone
// returns, and starts take `start_lock`, so no two children ever use it at
// once. Kept, it costs a start neither the mapping nor its page faults, nor
// the flush of every processor's address cache that unmapping it would.
[[maybe_unused]] std::mutex start_lock;
[[maybe_unused]] char* stack_top = nullptr;

// The top of the stack (stacks grow down here), or nullptr with errno set.
// Called with `start_lock` held.
[[maybe_unused]] char* children_stack_top() {
  if (stack_top != nullptr) return stack_top;
  constexpr std::size_t SIZE = std::size_t{256} << 10;
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::size_t guard = page > 0 ? static_cast<std::size_t>(page) : 4096;
  void* base = ::mmap(nullptr, guard + SIZE, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  if (::mprotect(base, guard, PROT_NONE) != 0) {
    const int error = errno;
    ::munmap(base, guard + SIZE);
    errno = error;
    return nullptr;
  }
  stack_top = static_cast<char*>(base) + guard + SIZE;
  return stack_top;
}

// Starts the child the way posix_spawn does: in our memory, with our
// thread suspended until the child has called exec or ended, so no page
// table is copied and no page of ours faults afterwards. Returns the pid, or
// -errno. Called with every signal blocked.
pid_t start_child(ChildPlan& plan) {
#if defined(LUMENCROP_ADDRESS_SANITIZER) && !defined(LUMENCROP_TRY_CLONE)
  // AddressSanitizer's runtime keeps per-thread state that a child sharing
  // our memory would update from what it takes to be our thread (its
  // interceptors of sigaction, prctl and execve); a copy of the process
  // keeps those updates away from us. Only sanitizer builds pay for it.
  const pid_t pid = ::fork();
  if (pid == 0) become_child(plan);
  return pid < 0 ? -errno : pid;
#else
  const std::lock_guard<std::mutex> locked(start_lock);
  char* top = children_stack_top();
  if (top == nullptr) return -errno;
  const pid_t pid = ::clone(child_entry, top, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
  return pid < 0 ? -errno : pid;
#endif
}

// Gives the child's descriptor `target` what `mode` asks for: `child_end`
// receives the descriptor to hand it, kept open until the child has
// started, and for a pipe `parent_end` our end.
Status connect_stream(int target, Stdio mode, FileDescriptor& parent_end,
                      FileDescriptor& child_end) {
  const bool is_input = target == STDIN_FILENO;
  switch (mode) {
    case Stdio::inherit:
      return {};
    case Stdio::null: {
      const int fd = ::open("/dev/null", (is_input ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
      if (fd < 0) return fail(Error::os(errno));
      child_end.reset(fd);
      return {};
    }
    case Stdio::pipe: {
      auto pipe = make_pipe();
      if (!pipe) return fail(std::move(pipe.error()));
      auto& [read_end, write_end] = *pipe;
      parent_end = std::move(is_input ? write_end : read_end);
      child_end = std::move(is_input ? read_end : write_end);
      return {};
    }
  }
  return {};
}

// The file to run: the caller's, or `program` found before the start
// (which may not allocate) on our PATH, not the child's, as for execvp.
Result<std::string> program_file(const ProgramRun& options) {
  if (!options.path.empty()) return options.path;
  Environment ours;
  if (const char* path = std::getenv("PATH")) ours.set("PATH", path);
  ProgramSearch program = search_path(options.program, ours);
  if (program.path.empty()) return fail(Error::os(program.error));
  return std::move(program.path);
}

// Connects the child's three standard streams as `options` asks: our ends
// of its pipes go to `parent_ends`, what the child is handed is kept open
// in `child_ends` until it has started, and `plan` names each.
Status connect_streams(const ProgramRun& options,
                       const std::array<std::reference_wrapper<FileDescriptor>, 3>& parent_ends,
                       std::array<FileDescriptor, 3>& child_ends, ChildPlan& plan) {
  const std::array<Stdio, 3> modes{options.stdin_mode, options.stdout_mode, options.stderr_mode};
  for (int target = 0; target < 3; ++target) {
    const auto i = static_cast<std::size_t>(target);
    if (target == STDIN_FILENO && options.stdin_from.valid()) {
      plan.streams[i] = options.stdin_from.get();
      continue;
    }
    if (target == STDERR_FILENO && options.stderr_to >= 0) {
      plan.streams[i] = options.stderr_to;
      continue;
    }
    if (auto s = connect_stream(target, modes[i], parent_ends[i].get(), child_ends[i]); !s)
      return fail(std::move(s.error()));
    if (child_ends[i].valid()) plan.streams[i] = child_ends[i].get();
    if (target == STDOUT_FILENO && options.stdout_pipe_bytes > 0 && parent_ends[i].get().valid())
      widen_pipe(parent_ends[i].get().get(), options.stdout_pipe_bytes);
  }
  return {};
}

// Starts the child with every signal held off: no handler of ours may run
// in the child before it has reset them, and a termination signal between
// the start and the registration would leave this child running after we
// are gone. The pid, or minus the errno of a failed start.
pid_t start_registered(ChildPlan& plan) {
  sigset_t every, previous;
  sigfillset(&every);
  ::pthread_sigmask(SIG_BLOCK, &every, &previous);
  const pid_t pid = start_child(plan);
  if (pid >= 0) register_child(pid);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return pid;
}

// With our copy of its write end closed, the report pipe reads end of file
// once the exec has closed the child's copy, or the errno of a start that
// failed; 0 for a started program.
int start_error(const FileDescriptor& report_read) {
  int errnum = 0;
  ssize_t got;
  do {
    got = ::read(report_read.get(), &errnum, sizeof errnum);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof errnum) ? errnum : 0;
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

Result<Child> Child::spawn(ProgramRun options) {
  auto file = program_file(options);
  if (!file) return fail(std::move(file.error()));
  Child child;
  ChildPlan plan;
  std::array<FileDescriptor, 3> child_ends;
  if (auto connected =
          connect_streams(options, {child.stdin_, child.stdout_, child.stderr_}, child_ends, plan);
      !connected)
    return fail(std::move(connected.error()));
  auto report = make_pipe();
  if (!report) return fail(std::move(report.error()));
  auto& [report_read, report_write] = *report;
  plan.report = report_write.get();

  std::vector<std::string> arg_texts;
  arg_texts.reserve(options.args.size() + 1);
  arg_texts.push_back(options.arg0.empty() ? options.program : options.arg0);
  for (auto& arg : options.args) arg_texts.push_back(std::move(arg));
  auto argv = pointers_to(arg_texts);
  auto env_texts = child_environment(options.env_overrides);
  auto envp = pointers_to(env_texts);
  plan.argv = argv.data();
  plan.envp = envp.data();
  plan.file = file->c_str();
  plan.parent = options.dies_with_parent ? ::getpid() : 0;
  plan.own_group = options.own_process_group;
  plan.new_session = options.new_session;

  const pid_t pid = start_registered(plan);
  if (pid < 0) return fail(Error::os(-pid));
  child.pid_ = pid;
  child.group_leader_ = options.own_process_group || options.new_session;
  // Opened before anything can reap the child, so it refers to this child.
  child.pidfd_ = pidfd_open(pid);

  report_write.reset();
  if (const int errnum = start_error(report_read); errnum != 0) {
    (void)child.wait();
    return fail(Error::os(errnum));
  }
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
    stop();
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
  stop();
}

void Child::stop() {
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
  const Deadline deadline = Deadline::after(limit);
  for (;;) {
    auto status = try_wait();
    if (!status || status->has_value()) return status;
    if (deadline.passed()) return std::optional<ExitStatus>{};
    if (pidfd_ >= 0) {
      // The descriptor becomes readable when the child ends.
      struct pollfd entry {
        pidfd_, POLLIN, 0
      };
      const auto timeout = deadline.poll_timeout();
      if (::ppoll(&entry, 1, timeout ? &*timeout : nullptr, nullptr) < 0 && errno != EINTR) {
        return fail(Error::os(errno));
      }
    } else {
      // Without process descriptors (old kernels) fall back to short naps.
      const auto nap = std::min<std::int64_t>(deadline.remaining().count(), 10'000'000);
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

void Child::send(int sig) {
  if (!reaped()) ::kill(pid_, sig);
}

void Child::detach() {
  if (reaped()) return;
  {
    const BlockedTerminationSignals blocked;
    deregister_child(pid_);
  }
  pid_ = -1;
  close_pidfd();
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
