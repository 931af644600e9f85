// Starting, waiting for and dropping child processes.
#include "process/child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fs/descriptor_io.h"
#include "support/stand_in.h"

namespace lumencrop {
namespace {

using namespace std::chrono_literals;
using testing::StandInTest;

bool process_gone(pid_t pid) {
  return ::kill(pid, 0) == -1 && errno == ESRCH;
}

Child spawn_ok(ProgramRun options) {
  auto child = Child::spawn(std::move(options));
  EXPECT_TRUE(child) << child.error().message();
  return std::move(*child);
}

TEST(ExitStatusTest, TextNamesExitCodeOrSignal) {
  EXPECT_EQ((ExitStatus{ExitStatus::Kind::exited, 0}).to_string(), "exit status: 0");
  EXPECT_EQ((ExitStatus{ExitStatus::Kind::exited, 3}).to_string(), "exit status: 3");
  EXPECT_EQ((ExitStatus{ExitStatus::Kind::signaled, 9}).to_string(), "signal: 9");
}

TEST(ChildTest, ReportsExitCodeAndKillSignal) {
  auto exits = spawn_ok({.program = "sh", .args = {"-c", "exit 3"}});
  auto status = exits.wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->to_string(), "exit status: 3");
  EXPECT_FALSE(status->success());
  EXPECT_TRUE(exits.reaped());

  auto sleeper = spawn_ok({.program = "sleep", .args = {"30"}});
  sleeper.kill();
  status = sleeper.wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->to_string(), "signal: 9");
}

TEST(ChildTest, MissingProgramIsTheSystemError) {
  // The search reports EACCES instead when some PATH entry cannot be
  // entered (a package build as another user inherits root's PATH), so the
  // search here is over directories anyone can read.
  const char* inherited = std::getenv("PATH");
  const std::string saved = inherited ? inherited : "";
  ::setenv("PATH", "/usr/bin:/bin", 1);
  auto child = Child::spawn({.program = "lumencrop-no-such-program"});
  if (inherited) {
    ::setenv("PATH", saved.c_str(), 1);
  } else {
    ::unsetenv("PATH");
  }
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error().chain(),
            std::vector<std::string>{"No such file or directory (os error 2)"});
}

TEST(ChildTest, PipesCarryBytesBothWays) {
  auto child = spawn_ok({.program = "cat", .stdin_mode = Stdio::pipe, .stdout_mode = Stdio::pipe});
  const std::string bytes("binary\0\xff\x89PNG\n", 12);
  {
    const FileDescriptor input = child.take_stdin();
    ASSERT_TRUE(write_all(input.get(), bytes));
  }
  auto output = read_all(child.take_stdout().get());
  ASSERT_TRUE(output);
  EXPECT_EQ(*output, bytes);
  auto status = child.wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
}

TEST(ChildTest, StdinFromBecomesTheChildsInput) {
  auto pipe = make_pipe();
  ASSERT_TRUE(pipe);
  auto [read_end, write_end] = std::move(*pipe);
  ASSERT_TRUE(write_all(write_end.get(), "from a pipe"));
  write_end.reset();
  auto child =
      spawn_ok({.program = "cat", .stdout_mode = Stdio::pipe, .stdin_from = std::move(read_end)});
  EXPECT_EQ(read_all(child.take_stdout().get()).value_or("<error>"), "from a pipe");
  EXPECT_TRUE(child.wait());
}

using ChildStreamTest = StandInTest;

// Our own standard input and output are pipes while the child starts, so a
// null stream that is really inherited shows in what the child has open as
// well as in what reaches those pipes.
TEST_F(ChildStreamTest, NullStreamsAreTheNullDevice) {
  stand_in("streams",
           "s=$(readlink /proc/$$/fd/0 /proc/$$/fd/1); echo \"$s\" > \"$DIR/streams\"\n"
           "cat; echo swallowed");
  auto input = make_pipe();
  auto output = make_pipe();
  ASSERT_TRUE(input && output);
  const int saved_in = ::dup(STDIN_FILENO);
  const int saved_out = ::dup(STDOUT_FILENO);
  ASSERT_TRUE(saved_in >= 0 && saved_out >= 0);
  ::dup2(input->first.get(), STDIN_FILENO);
  ::dup2(output->second.get(), STDOUT_FILENO);
  auto child =
      Child::spawn({.program = "streams", .stdin_mode = Stdio::null, .stdout_mode = Stdio::null});
  ::dup2(saved_in, STDIN_FILENO);
  ::dup2(saved_out, STDOUT_FILENO);
  ::close(saved_in);
  ::close(saved_out);
  ASSERT_TRUE(child) << child.error().message();
  // With our write end gone a child reading the pipe sees its end too.
  input->second.reset();
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  EXPECT_EQ(recorded("streams"), "/dev/null\n/dev/null\n");
  output->second.reset();
  EXPECT_EQ(read_all(output->first.get()).value_or("<unreadable>"), "");
}

TEST(ChildTest, OverridesReplaceInheritedVariables) {
  const testing::ScopedEnv lang("LANG", "de_DE.UTF-8");
  const testing::ScopedEnv probe("LUMENCROP_PROBE", "kept");
  auto child = spawn_ok({.program = "env",
                         .env_overrides = {{"LANG", "C"}, {"LC_ALL", "C"}},
                         .stdout_mode = Stdio::pipe});
  const std::string output = read_all(child.take_stdout().get()).value_or("");
  ASSERT_TRUE(child.wait());
  std::vector<std::string> interesting;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("LANG=", 0) == 0 || line.rfind("LC_ALL=", 0) == 0 ||
        line.rfind("LUMENCROP_PROBE=", 0) == 0) {
      interesting.push_back(line);
    }
  }
  std::sort(interesting.begin(), interesting.end());
  EXPECT_EQ(interesting, (std::vector<std::string>{"LANG=C", "LC_ALL=C", "LUMENCROP_PROBE=kept"}));
}

TEST(ChildTest, DroppedChildIsKilledAndReaped) {
  pid_t pid;
  {
    auto child = spawn_ok({.program = "sleep", .args = {"30"}});
    pid = child.pid();
    ASSERT_GT(pid, 0);
  }
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_TRUE(process_gone(pid));
}

TEST(ChildTest, MovedChildIsOwnedOnceAndReapedOnce) {
  auto first = spawn_ok({.program = "sleep", .args = {"30"}});
  const pid_t pid = first.pid();
  Child second = std::move(first);
  EXPECT_TRUE(first.reaped());
  EXPECT_EQ(second.pid(), pid);
  second = spawn_ok({.program = "true"});  // the sleeper is dropped here
  EXPECT_TRUE(process_gone(pid));
  EXPECT_TRUE(second.wait());
}

TEST(ChildTest, WaitForGivesUpAtTheLimitAndReportsAnEarlierEnd) {
  auto sleeper = spawn_ok({.program = "sleep", .args = {"30"}});
  auto status = sleeper.wait_for(100ms);
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->has_value());
  EXPECT_FALSE(sleeper.reaped());

  auto quick = spawn_ok({.program = "sh", .args = {"-c", "sleep 0.1; exit 4"}});
  status = quick.wait_for(30s);
  ASSERT_TRUE(status);
  ASSERT_TRUE(status->has_value());
  EXPECT_EQ((*status)->to_string(), "exit status: 4");
  EXPECT_TRUE(quick.reaped());
}

TEST(ChildTest, WaitOrKillEndsAChildStillRunningAtTheLimit) {
  auto sleeper = spawn_ok({.program = "sleep", .args = {"30"}});
  const pid_t pid = sleeper.pid();
  auto status = sleeper.wait_or_kill(100ms);
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->has_value());
  EXPECT_TRUE(sleeper.reaped());
  EXPECT_TRUE(process_gone(pid));

  auto quick = spawn_ok({.program = "sh", .args = {"-c", "exit 4"}});
  status = quick.wait_or_kill(30s);
  ASSERT_TRUE(status);
  ASSERT_TRUE(status->has_value());
  EXPECT_EQ((*status)->to_string(), "exit status: 4");
}

using ChildGroupTest = StandInTest;

// Whatever the child left in the background goes with it, and only for a
// child in a group of its own: the others share ours.
TEST_F(ChildGroupTest, KillReachesTheGroupOfAChildThatLeadsOne) {
  stand_in("parent",
           "sh -c 'echo $$ > \"$0\"; exec sleep 30' \"$DIR/background.$1\" &\n"
           "echo started; exec sleep 30");
  for (const bool own : {true, false}) {
    const std::string tag = own ? "own" : "shared";
    auto child = spawn_ok(
        {.program = "parent", .args = {tag}, .stdout_mode = Stdio::pipe, .own_process_group = own});
    EXPECT_EQ(::getpgid(child.pid()), own ? child.pid() : ::getpgrp()) << tag;
    // "started" comes after the background process has been forked.
    std::string line(8, '\0');
    ASSERT_EQ(::read(child.take_stdout().get(), line.data(), line.size()), 8) << tag;
    pid_t background = -1;
    for (int i = 0; i < 500 && background < 0; ++i) {
      const std::string text = recorded("background." + tag);
      if (!text.empty() && text.back() == '\n') background = std::stoi(text);
      if (background < 0) ::usleep(10'000);
    }
    ASSERT_GT(background, 0) << tag;
    child.kill();
    ASSERT_TRUE(child.wait());
    // Orphaned, the background process is reaped by init once it is killed.
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
      gone = process_gone(background);
      if (!gone) ::usleep(10'000);
    }
    EXPECT_EQ(gone, own) << tag;
    if (!own) ::kill(background, SIGKILL);
  }
}

TEST(ChildTest, TryWaitSeesRunningThenEnded) {
  auto child = spawn_ok({.program = "sleep", .args = {"30"}});
  auto status = child.try_wait();
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->has_value());
  child.kill();
  // The end is observed through the blocking form, then try_wait refuses.
  ASSERT_TRUE(child.wait());
  EXPECT_FALSE(child.try_wait());
}

// A child that is waited for ends with the process that started it, even
// when that one is killed outright; one meant to outlive it does not.
class ChildDeathSignal : public ::testing::TestWithParam<bool> {};

TEST_P(ChildDeathSignal, FollowsTheOption) {
  const bool dies_with_parent = GetParam();
  // Forked without re-running the test, so both sides share `dir`.
  GTEST_FLAG_SET(death_test_style, "fast");
  testing::TempDir dir;
  const std::string pid_file = dir.file("pid");
  EXPECT_EXIT(
      {
        auto child = Child::spawn(
            {.program = "sleep", .args = {"30"}, .dies_with_parent = dies_with_parent});
        if (!child) std::_Exit(10);
        testing::write_text(pid_file, std::to_string(child->pid()));
        ::raise(SIGKILL);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  const pid_t pid = std::stoi(testing::read_text(pid_file).value_or("0"));
  ASSERT_GT(pid, 0);
  // Whoever inherits the orphan may not reap it at once: a zombie has ended.
  const auto ended = [pid] {
    const std::string stat =
        testing::read_text("/proc/" + std::to_string(pid) + "/stat").value_or("");
    return stat.empty() || stat.find(") Z") != std::string::npos;
  };
  const auto deadline = std::chrono::steady_clock::now() + 1s;
  while (!ended() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(ended(), dies_with_parent);
  ::kill(pid, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Options, ChildDeathSignal, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "DiesWithParent" : "Outlives");
});

// The signals in `record` ("SigBlk:\t<hex>" and the like) named by `field`,
// without those the C library keeps for itself, which no program can set.
std::uint64_t signal_field(const std::string& record, const std::string& field) {
  const auto at = record.find(field + ":\t");
  if (at == std::string::npos) return ~std::uint64_t{0};
  std::uint64_t bits = std::stoull(record.substr(at + field.size() + 2, 16), nullptr, 16);
  for (int sig = 32; sig < SIGRTMIN; ++sig) bits &= ~(std::uint64_t{1} << (sig - 1));
  return bits;
}

// Whatever the starting thread blocks or ignores, the program starts with
// nothing blocked or ignored. It reads its own status: a shell would clear
// its mask by itself and hide a mask handed down.
TEST(ChildTest, ProgramStartsWithNoSignalBlockedOrIgnored) {
  sigset_t blocked, previous_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigaddset(&blocked, SIGTERM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous_mask), 0);
  struct sigaction ignore {
  }, previous_action{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGUSR2, &ignore, &previous_action), 0);
  auto child = Child::spawn({.program = "grep",
                             .args = {"-E", "^Sig(Blk|Ign)", "/proc/self/status"},
                             .stdout_mode = Stdio::pipe});
  ::sigaction(SIGUSR2, &previous_action, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  ASSERT_TRUE(child) << child.error().message();
  const std::string record = read_all(child->take_stdout().get()).value_or("");
  ASSERT_TRUE(child->wait());
  EXPECT_EQ(signal_field(record, "SigBlk"), 0U) << record;
  EXPECT_EQ(signal_field(record, "SigIgn"), 0U) << record;
}

using ChildDescriptorTest = StandInTest;

// Nothing of ours leaks into the child, close-on-exec or not.
TEST_F(ChildDescriptorTest, ChildSeesOnlyTheStandardStreams) {
  stand_in("list-fds", testing::LIST_DESCRIPTORS);
  const int leaky = ::open("/dev/null", O_RDONLY);  // deliberately inheritable
  ASSERT_GE(leaky, 3);
  auto pipe = make_pipe();
  ASSERT_TRUE(pipe);
  auto child = spawn_ok({.program = "list-fds", .stdout_mode = Stdio::pipe});
  const std::string listing = read_all(child.take_stdout().get()).value_or("");
  ::close(leaky);
  ASSERT_TRUE(child.wait());
  const auto [foreign, seen] = testing::foreign_descriptors(listing);
  EXPECT_EQ(foreign, std::vector<std::string>{}) << listing;
  EXPECT_EQ(seen, 4) << listing;
}

}  // namespace
}  // namespace lumencrop
