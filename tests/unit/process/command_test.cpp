// One outside program run under a time limit.
#include "process/command.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/stand_in.h"

namespace lumencrop {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::StandInTest;

constexpr std::chrono::nanoseconds QUERY_TIMEOUT = 3s;

using RunCommandTest = StandInTest;

TEST_F(RunCommandTest, ChildSeesCLocaleInheritedEnvironmentAndEmptyInput) {
  const testing::ScopedEnv lc_all("LC_ALL", "de_DE.UTF-8");
  const testing::ScopedEnv lang("LANG", "fr_FR.UTF-8");
  const testing::ScopedEnv probe("LUMENCROP_PROBE", "inherited");
  stand_in("tool",
           "printf '%s|' \"$LC_ALL\" \"$LANG\" \"$LUMENCROP_PROBE\" > \"$DIR/env\"\n"
           "cat > \"$DIR/stdin\"");
  const CommandOutput output = run_command("tool", {}, QUERY_TIMEOUT);
  EXPECT_TRUE(output.success);
  EXPECT_EQ(recorded("env"), "C|C|inherited|");
  EXPECT_EQ(recorded("stdin"), "");
}

TEST_F(RunCommandTest, NoDescriptorOfOursReachesTheChild) {
  stand_in("tool", testing::LIST_DESCRIPTORS);
  const int leaky = ::open("/dev/null", O_RDONLY);  // deliberately inheritable
  ASSERT_GE(leaky, 3);
  const CommandOutput output = run_command("tool", {}, QUERY_TIMEOUT);
  ::close(leaky);
  EXPECT_TRUE(output.success);
  const auto [foreign, seen] = testing::foreign_descriptors(output.stdout_text);
  EXPECT_EQ(foreign, std::vector<std::string>{}) << output.stdout_text;
  EXPECT_EQ(seen, 4) << output.stdout_text;
}

TEST_F(RunCommandTest, KeepsBothStreamsAndDropsOnlyTheInvalidOne) {
  stand_in("tool", "printf 'out'; printf 'err\\377' >&2; exit 2");
  const CommandOutput output = run_command("tool", {}, QUERY_TIMEOUT);
  EXPECT_FALSE(output.success);
  EXPECT_EQ(output.stdout_text, "out");
  EXPECT_EQ(output.stderr_text, "");
}

TEST_F(RunCommandTest, LargeOutputOnBothStreamsIsDrained) {
  stand_in("tool",
           "head -c 1048576 /dev/zero | tr '\\0' e >&2; head -c 1048576 /dev/zero | tr '\\0' o");
  const CommandOutput output = run_command("tool", {}, QUERY_TIMEOUT);
  EXPECT_TRUE(output.success);
  EXPECT_EQ(output.stdout_text, std::string(1048576, 'o'));
  EXPECT_EQ(output.stderr_text, std::string(1048576, 'e'));
}

// Each stream keeps at most 16 MiB. A child writing more is killed at once:
// here it would otherwise sleep on past the limit.
struct StreamSizeCase {
  const char* name;
  const char* script;
  bool success;
  std::size_t stdout_size;
};

class StreamBound : public StandInTest, public ::testing::WithParamInterface<StreamSizeCase> {};

TEST_P(StreamBound, LongerStreamsFailTheRunAtOnce) {
  const StreamSizeCase& c = GetParam();
  stand_in("tool", c.script);
  const auto started = std::chrono::steady_clock::now();
  const CommandOutput output = run_command("tool", {}, 10s);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(output.success, c.success);
  EXPECT_EQ(output.stdout_text.size(), c.stdout_size);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, StreamBound,
    ::testing::Values(
        StreamSizeCase{"ExactlyTheBound", "head -c 16777216 /dev/zero | tr '\\0' o", true,
                       16777216},
        StreamSizeCase{"OneByteMoreOnStandardOutput",
                       "head -c 16777217 /dev/zero | tr '\\0' o; exec sleep 10", false, 0},
        StreamSizeCase{"OneByteMoreOnStandardError",
                       "echo '{}'; head -c 16777217 /dev/zero | tr '\\0' e >&2; exec sleep 10",
                       false, 3},
        StreamSizeCase{"WithoutEnd", "exec yes", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit leaves a shell ample time to start, even under the sanitizers
// on a busy machine.
TEST_F(RunCommandTest, OutputBeforeTheLimitIsKept) {
  stand_in("tool", "echo partial; exec sleep 10");
  const CommandOutput output = run_command("tool", {}, 2s);
  EXPECT_FALSE(output.success);
  EXPECT_EQ(output.stdout_text, "partial\n");
}

// The tool answers and exits at once, but a process it left in the
// background holds both streams: the run still ends at the limit, as a
// failure, and takes that process along.
TEST_F(RunCommandTest, BackgroundProcessHoldingTheStreamsEndsWithTheRunAtTheLimit) {
  stand_in("tool",
           "sh -c 'echo $$ > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"; exec sleep 30' "
           "\"$DIR/background\" &\n"
           "echo '[]'");
  const auto start = Clock::now();
  const CommandOutput output = run_command("tool", {}, 1s);
  const auto elapsed = Clock::now() - start;
  EXPECT_FALSE(output.success);
  EXPECT_EQ(output.stdout_text, "[]\n");
  EXPECT_GE(elapsed, 1s);
  EXPECT_LT(elapsed, 5s);
  ASSERT_TRUE(exists("background"));
  const pid_t background = std::stoi(recorded("background"));
  // Orphaned, it is reaped by init once killed.
  const auto deadline = Clock::now() + 2s;
  while (::kill(background, 0) == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(::kill(background, 0) == -1 && errno == ESRCH);
  if (::kill(background, 0) == 0) ::kill(background, SIGKILL);
}

}  // namespace
}  // namespace lumencrop
