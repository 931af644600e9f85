// The termination handlers end running children before the process ends.
#include "process/termination.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <gtest/gtest.h>

#include "process/child.h"
#include "support/stand_in.h"

namespace lumencrop {
namespace {

bool process_gone(pid_t pid) {
  return ::kill(pid, 0) == -1 && errno == ESRCH;
}

TEST(TerminationHandlerTest, SignalKillsRunningChildrenThenEndsTheProcess) {
  // Forked without re-running the test, so both sides share `dir`.
  GTEST_FLAG_SET(death_test_style, "fast");
  testing::TempDir dir;
  const std::string pid_file = dir.file("pid");
  EXPECT_EXIT(
      {
        install_termination_handlers();
        auto child = Child::spawn({.program = "sleep", .args = {"30"}});
        if (!child) std::_Exit(10);
        testing::write_text(pid_file, std::to_string(child->pid()));
        ::raise(SIGTERM);
        std::_Exit(11);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  const auto pid = testing::read_text(pid_file);
  ASSERT_TRUE(pid);
  EXPECT_TRUE(process_gone(std::stoi(*pid)));
}

}  // namespace
}  // namespace lumencrop
