// The end-to-end fixture.
#include "support/lumencrop_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace lumencrop::testing {

namespace {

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
}

void LumencropTest::write_config(const std::string& text) {
  const std::string dir = home + "/.config/lumencrop";
  std::filesystem::create_directories(dir);
  write_file(dir + "/config.toml", text);
}

RunningProgram LumencropTest::start(const std::vector<std::string>& args) {
  RunningProgram started;
  started.out_path = root / "stdout";
  started.err_path = root / "stderr";

  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  // Output goes to files: a clipboard server may hold a pipe open for long.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, started.out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, started.err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const int rc =
      posix_spawn(&started.pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start lumencrop");
  return started;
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
      ADD_FAILURE() << "lumencrop did not finish within 30 seconds";
      break;
    }
    std::this_thread::sleep_for(milliseconds(2));
  }
  RunResult result;
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  result.out = read_file_or_empty(program.out_path);
  result.err = read_file_or_empty(program.err_path);
  return result;
}

RunResult LumencropTest::run(const std::vector<std::string>& args) {
  RunningProgram program = start(args);
  return finish(program);
}

bool process_gone(pid_t pid) {
  // A zombie still answers kill(): only a reaped process counts as gone.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace lumencrop::testing
