// The end-to-end fixture.
#include "support/lumencrop_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace lumencrop::testing {

namespace {

// Returns the path so that a directory can be made inside an initializer; one that exists already
// is no error.
std::string make_dir(const std::string& path) {
  std::filesystem::create_directories(path);
  return path;
}

}  // namespace

LumencropTest::LumencropTest()
    : home(make_dir(root / "home")),
      bin(make_dir(root / "bin")),
      work(make_dir(root / "work")),
      stand_ins(bin, make_dir(root / "log"), make_dir(root / "data")) {
  // A runtime directory of the test's own, so that every run takes the
  // capture lock as it would in a desktop session.
  env = {{"HOME", home},
         {"PATH", bin},
         {"NO_COLOR", "1"},
         {"XDG_RUNTIME_DIR", make_dir(root / "runtime")}};
  // Another build of the program (an older one, to see a test fail on it).
  if (const char* other = std::getenv("LUMENCROP_TEST_BINARY")) program = other;
}

void LumencropTest::write_config(const std::string& text) {
  const std::string dir = home + "/.config/lumencrop";
  std::filesystem::create_directories(dir);
  write_file(dir + "/config.toml", text);
}

namespace {

// Where one of the started program's output streams goes: a descriptor of
// ours to duplicate, else a file to create.
struct Target {
  // Negative means there is no descriptor and path is used; when both are set, the descriptor
  // wins.
  int fd = -1;
  std::string path{};
};

// Only records the action; the child carries it out before exec. The duplicate loses
// close-on-exec, so a descriptor opened with O_CLOEXEC still arrives as the stream, while its
// original number does not.
void add_target(posix_spawn_file_actions_t& actions, int stream, const Target& target) {
  if (target.fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, target.fd, stream);
  } else {
    posix_spawn_file_actions_addopen(&actions, stream, target.path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
}

// Starts the program and returns at once; the caller has to reap the pid, as finish() does.
pid_t launch(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, const std::string& work,
             const Target& out, const Target& err) {
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into argv_text, so they are taken only once it is complete: a growing vector
  // may move its strings. The same holds for env_text below.
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Reading standard input gives end of file at once, so a run cannot wait for the tester's
  // keyboard.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  add_target(actions, 1, out);
  add_target(actions, 2, err);
  posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
  // A test runner started in the background may ignore SIGINT, or run with
  // signals blocked; lumencrop keeps an ignored signal ignored, so the tests
  // that send one need every default back. Tests that want a disposition
  // set start lumencrop through a launcher.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t every, none;
  sigfillset(&every);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &every);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Without these flags the signal set and the mask above would have no effect.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int rc =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start lumencrop");
  return pid;
}

// Reads what is there without waiting; false at end of file or on error.
bool drain(int fd, std::string& into) {
  // The descriptor must already be non-blocking, else the last read would wait. EAGAIN means empty
  // for now but still open, and gives true.
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n < 0 && errno == EAGAIN;
    }
  }
}

}  // namespace

// The file names are fixed and each start truncates them, so collect one run with finish() before
// starting the next.
RunningProgram LumencropTest::start(const std::vector<std::string>& args) {
  RunningProgram started;
  started.out_path = root / "stdout";
  started.err_path = root / "stderr";
  // Output goes to files: a clipboard server may hold a pipe open for long.
  started.pid =
      launch(program, args, env, work, {.path = started.out_path}, {.path = started.err_path});
  return started;
}

// Collects both streams until each is at end of file or the limit has passed. End of file needs
// every holder of a write end to be gone, which may be later than lumencrop's own end.
LumencropTest::PipedRun LumencropTest::run_through_pipes(const std::vector<std::string>& args,
                                                         std::chrono::milliseconds limit) {
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot make pipes");
  RunningProgram program_run;
  // Our copies of the write ends are closed right after the launch; kept open, they would hold off
  // end of file until the limit.
  program_run.pid = launch(program, args, env, work, {.fd = out_pipe[1]}, {.fd = err_pipe[1]});
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  PipedRun piped;
  // Index 0 is standard output, 1 standard error. A finished stream gets fd -1, which poll()
  // skips.
  std::vector<pollfd> open{{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  for (auto& entry : open) ::fcntl(entry.fd, F_SETFL, O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (open.front().fd >= 0 || open.back().fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Less than a whole millisecond counts as none, and poll() never gets a negative timeout,
    // which would mean waiting forever.
    if (left.count() <= 0) break;
    ::poll(open.data(), open.size(), static_cast<int>(left.count()));
    for (std::size_t i = 0; i < open.size(); ++i) {
      // Any event counts, not just POLLIN: when the writers have gone, POLLHUP may come alone, and
      // only a read then shows the end of file.
      if (open[i].fd < 0 || open[i].revents == 0) continue;
      if (!drain(open[i].fd, i == 0 ? piped.result.out : piped.result.err)) {
        ::close(open[i].fd);
        open[i].fd = -1;
      }
    }
  }
  piped.streams_closed = open.front().fd < 0 && open.back().fd < 0;
  for (auto& entry : open) {
    if (entry.fd >= 0) ::close(entry.fd);
  }
  // Only the status is taken from here, as the output went through the pipes and not to files.
  const RunResult finished = finish(program_run);
  piped.result.status = finished.status;
  return piped;
}

// Standard output is a terminal here, standard error a file. The terminal is read only after the
// program has ended, so the output has to fit in its buffer.
RunResult LumencropTest::run_on_terminal(const std::vector<std::string>& args) {
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0)
    throw std::runtime_error("cannot open a pseudo-terminal");
  const int screen = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (screen < 0) throw std::runtime_error("cannot open the pseudo-terminal's device");
  RunningProgram started;
  started.err_path = root / "stderr";
  started.pid = launch(program, args, env, work, {.fd = screen}, {.path = started.err_path});
  ::close(screen);
  RunResult result = finish(started);
  ::fcntl(terminal, F_SETFL, O_NONBLOCK);
  // finish() left out empty, having no out_path to read. Line ends arrive as "\r\n" under the
  // terminal's default settings.
  drain(terminal, result.out);
  ::close(terminal);
  return result;
}

RunResult LumencropTest::finish(RunningProgram& program) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + seconds(30);
  int raw = 0;
  for (;;) {
    const pid_t done = ::waitpid(program.pid, &raw, WNOHANG);
    if (done == program.pid) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (steady_clock::now() > deadline) {
      ::kill(program.pid, SIGKILL);
      ::waitpid(program.pid, &raw, 0);
      // Records the failure without throwing, so the caller still gets a result, normally with
      // status 137.
      ADD_FAILURE() << "lumencrop did not finish within 30 seconds";
      break;
    }
    std::this_thread::sleep_for(milliseconds(2));
  }
  RunResult result;
  // As a shell reports it: exit code 2 gives 2, death by SIGKILL (9) gives 128 + 9 = 137.
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  result.out = read_file_or_empty(program.out_path);
  result.err = read_file_or_empty(program.err_path);
  return result;
}

RunResult LumencropTest::run(const std::vector<std::string>& args) {
  RunningProgram program = start(args);
  return finish(program);
}

// A refusal with EPERM means the process exists, so only ESRCH counts.
bool process_gone(pid_t pid) {
  // A zombie still answers kill(): only a reaped process counts as gone.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace lumencrop::testing
