// Compositor queries against stand-in hyprctl scripts.
#include "compositor/hyprctl.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <gtest/gtest.h>

#include "support/stand_in.h"

namespace lumencrop {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::StandInTest;

// Runs hyprctl_json against small shell scripts installed under the name hyprctl, and checks the
// arguments passed, the output accepted and the time allowed. Scripts leave evidence in $DIR,
// which the tests read back through recorded once the call has returned. A missing tool, a bad
// exit, unusable output and a timeout must all end in this same one-entry chain.
const std::vector<std::string> QUERY_FAILED{"running/parsing hyprctl monitors"};

using HyprctlTest = StandInTest;

// The shell's printf repeats its format for each argument, so the brackets show the boundaries:
// one joined argument would be recorded as <-j activeworkspace>.
TEST_F(HyprctlTest, PassesDashJAndTheCommandAsSeparateArguments) {
  stand_in("hyprctl", "printf '<%s>' \"$@\" > \"$DIR/args\"; echo '{\"id\": 7}'");
  auto value = hyprctl_json("activeworkspace");
  ASSERT_TRUE(value) << value.error().message();
  EXPECT_EQ(*value, nlohmann::json::parse(R"({"id": 7})"));
  EXPECT_EQ(recorded("args"), "<-j><activeworkspace>");
}

// No script is installed here. The bound of 1s tells an immediate failure from one that waited for
// the 3s limit.
TEST_F(HyprctlTest, MissingToolFailsAtOnce) {
  const auto start = Clock::now();
  auto value = hyprctl_json("monitors");
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().chain(), QUERY_FAILED);
  EXPECT_LT(Clock::now() - start, 1s);
}

struct Answer {
  const char* name;
  const char* script;
  std::optional<const char*> json;  // the value expected, or a failure
};

// StandInTest already brings the test base class, so only the parameter interface is added;
// TestWithParam would bring that base in twice.
class HyprctlAnswerTest : public StandInTest, public ::testing::WithParamInterface<Answer> {};

TEST_P(HyprctlAnswerTest, DecodesExactlyOneValueFromASuccessfulRun) {
  stand_in("hyprctl", GetParam().script);
  auto value = hyprctl_json("monitors");
  if (GetParam().json) {
    ASSERT_TRUE(value) << value.error().message();
    EXPECT_EQ(*value, nlohmann::json::parse(*GetParam().json));
  } else {
    ASSERT_FALSE(value) << value->dump();
    EXPECT_EQ(value.error().chain(), QUERY_FAILED);
  }
}

// A megabyte on stderr is more than a pipe holds by default on Linux, so a caller that captured it
// without draining it would block the script before its answer. The two cases that print {} and
// then end badly show that valid output does not make up for a failed run.
INSTANTIATE_TEST_SUITE_P(
    Answers, HyprctlAnswerTest,
    ::testing::Values(Answer{"EmptyArray", "printf '[]\\n'", "[]"},
                      Answer{"SurroundingJsonWhitespace", "printf ' \\t\\r\\n{\"a\": 1}\\r\\n\\t '",
                             R"({"a": 1})"},
                      Answer{"LargeStderrWithSmallAnswer",
                             "head -c 1048576 /dev/zero | tr '\\0' e >&2; echo '[{\"x\": 1}]'",
                             R"([{"x": 1}])"},
                      Answer{"ValidJsonButExitStatusOne", "echo '{}'; exit 1", std::nullopt},
                      Answer{"KilledBySignal", "echo '{}'; kill -9 $$", std::nullopt},
                      Answer{"NoOutput", "exit 0", std::nullopt},
                      Answer{"NotUtf8", "printf '\"\\377\"'", std::nullopt},
                      Answer{"TwoDocuments", "printf '{}{}'", std::nullopt},
                      Answer{"TrailingGarbage", "printf '[] x'", std::nullopt},
                      Answer{"Truncated", "printf '[{\"x\": 1'", std::nullopt},
                      Answer{"ByteOrderMark", "printf '\\357\\273\\277[]'", std::nullopt},
                      Answer{"FormFeedIsNoJsonWhitespace", "printf '[]\\f'", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HyprctlTest, HungToolIsKilledAfterTheLimitAndReaped) {
  // The exec keeps the shell's process id, so the recorded pid is that of the sleep itself.
  stand_in("hyprctl", "echo $$ > \"$DIR/pid\"; exec sleep 10");
  const auto start = Clock::now();
  auto value = hyprctl_json("monitors");
  const auto elapsed = Clock::now() - start;
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().chain(), QUERY_FAILED);
  // At least the 3s limit must pass, and ending well before the 10s sleep shows that the tool was
  // cut short.
  EXPECT_GE(elapsed, 3s);
  EXPECT_LT(elapsed, 6s);
  const pid_t pid = std::stoi(recorded("pid"));
  // Signal 0 only asks whether the process exists. A killed but unreaped child would still be
  // found, so ESRCH proves both steps.
  EXPECT_TRUE(::kill(pid, 0) == -1 && errno == ESRCH);
}

}  // namespace
}  // namespace lumencrop
