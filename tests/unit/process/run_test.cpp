// Running a program from its start to its end, untimed and timed; the
// timed form's stream rules are tested through run_command.
#include "process/run.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/stand_in.h"

namespace lumencrop {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::StandInTest;

using RunProgramTest = StandInTest;

TEST_F(RunProgramTest, UntimedRunFeedsItsInputReadsItsOutputAndKeepsItsStatus) {
  // tr reads until end of input, so the script reaches exit 3 only after the run has written the
  // bytes and closed its end of the stdin pipe.
  stand_in("tool", "tr a-z A-Z; exit 3");
  auto run = run_program({.program = "tool", .stdin_mode = Stdio::pipe, .stdout_mode = Stdio::pipe},
                         {.bytes = "boxes\n"});
  ASSERT_TRUE(run) << run.error().message();
  EXPECT_EQ(run->output, "BOXES\n");
  ASSERT_TRUE(run->status);
  EXPECT_EQ(run->status->to_string(), "exit status: 3");
  // The outer result covers starting and running the program. A non-zero exit is still a completed
  // run, so it shows in the status and not as an error.
  EXPECT_FALSE(run->succeeded());
}

// Ended by its limit, a run has no status of its own: it was killed.
TEST_F(RunProgramTest, TimedRunEndedByItsLimitIsUnfinished) {
  // exec turns the shell itself into sleep, so ending that one process also closes the last writer
  // of the stdout pipe. A separate sleep could hold the pipe open for its full 30 s.
  stand_in("tool", "echo started; exec sleep 30");
  const auto start = Clock::now();
  auto run = run_program({.program = "tool", .stdout_mode = Stdio::pipe, .time_limit = 500ms});
  const auto elapsed = Clock::now() - start;
  ASSERT_TRUE(run) << run.error().message();
  EXPECT_FALSE(run->status);
  EXPECT_EQ(run->output, "started\n");
  // The lower bound shows that the limit was waited out, the upper one that the 30 s sleep was cut
  // short. The gap between 500 ms and 5 s leaves room for a slow machine.
  EXPECT_GE(elapsed, 500ms);
  EXPECT_LT(elapsed, 5s);
}

TEST_F(RunProgramTest, TimedRunThatEndsInTimeKeepsItsStatus) {
  // Each stream gets its own word, so swapped or merged streams would fail the checks below.
  stand_in("tool", "echo out; echo err >&2; exit 4");
  auto run = run_program({.program = "tool",
                          .stdout_mode = Stdio::pipe,
                          .stderr_mode = Stdio::pipe,
                          .time_limit = 10s});
  ASSERT_TRUE(run) << run.error().message();
  ASSERT_TRUE(run->status);
  EXPECT_EQ(run->status->to_string(), "exit status: 4");
  EXPECT_EQ(run->output, "out\n");
  EXPECT_EQ(run->errors, "err\n");
}

// Each form reports a failed start under the caller's message for it, and
// without one as the system error alone.
struct StartCase {
  // Becomes the suffix of the test's name, so it must be unique and hold only characters
  // GoogleTest accepts there.
  const char* name;
  // Read only when detached is false, because the detached branch returns first.
  bool timed;
  bool detached;
  const char* message;
  // Outermost message first, system error last; an empty message adds no link.
  std::vector<std::string> chain;
};

class FailedStart : public StandInTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(FailedStart, CarriesTheCallersMessage) {
  const StartCase& c = GetParam();
  if (c.detached) {
    auto started = start_detached({.program = "missing-tool"}, {.start = c.message});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().chain(), c.chain);
    return;
  }
  ProgramRun run{.program = "missing-tool"};
  if (c.timed) run.time_limit = 1s;
  auto done = run_program(std::move(run), {}, {.start = c.message});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().chain(), c.chain);
}

// The text for ENOENT, which is error 2.
const std::string MISSING = "No such file or directory (os error 2)";

INSTANTIATE_TEST_SUITE_P(
    Forms, FailedStart,
    ::testing::Values(
        StartCase{"Untimed", false, false, "spawning tool", {"spawning tool", MISSING}},
        StartCase{"UntimedWithoutMessage", false, false, "", {MISSING}},
        StartCase{"Timed", true, false, "asking", {"asking", MISSING}},
        StartCase{"Detached", false, true, "spawning tool", {"spawning tool", MISSING}},
        StartCase{"DetachedWithoutMessage", false, true, "", {MISSING}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumencrop
