// The termination handlers end running children before the process ends.
#include "process/termination.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "process/child.h"
#include "support/stand_in.h"

namespace lumencrop {
namespace {

bool process_gone(pid_t pid) {
  return ::kill(pid, 0) == -1 && errno == ESRCH;
}

// How the process is ended while it has children running.
struct EndCase {
  const char* name;
  int signal;  // the signal it ends by
  void (*end)();
};

class TerminationHandlerTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(TerminationHandlerTest, KillsRunningChildrenThenEndsTheProcess) {
  const EndCase& c = GetParam();
  // Forked without re-running the test, so both sides share `dir`.
  GTEST_FLAG_SET(death_test_style, "fast");
  testing::TempDir dir;
  const std::string pid_file = dir.file("pids");
  EXPECT_EXIT(
      {
        const struct rlimit no_core {};
        ::setrlimit(RLIMIT_CORE, &no_core);
        install_termination_handlers();
        auto first = Child::spawn({.program = "sleep", .args = {"30"}});
        auto second = Child::spawn({.program = "sleep", .args = {"30"}});
        if (!first || !second) std::_Exit(10);
        testing::write_text(pid_file,
                            std::to_string(first->pid()) + " " + std::to_string(second->pid()));
        c.end();
        std::_Exit(11);
      },
      ::testing::KilledBySignal(c.signal), "");
  std::istringstream pids(testing::read_text(pid_file).value_or(""));
  pid_t first = 0, second = 0;
  ASSERT_TRUE(pids >> first >> second);
  // Reaped by the handler itself: gone at once.
  EXPECT_TRUE(process_gone(first));
  EXPECT_TRUE(process_gone(second));
}

INSTANTIATE_TEST_SUITE_P(Ends, TerminationHandlerTest,
                         ::testing::Values(EndCase{"Sigterm", SIGTERM, [] { ::raise(SIGTERM); }},
                                           EndCase{"Sigquit", SIGQUIT, [] { ::raise(SIGQUIT); }},
                                           EndCase{"Sigusr1", SIGUSR1, [] { ::raise(SIGUSR1); }},
                                           EndCase{"RealTimeSignal", SIGRTMIN + 3,
                                                   [] { ::raise(SIGRTMIN + 3); }},
                                           // An exception nobody catches.
                                           EndCase{"Terminate", SIGABRT, [] { std::terminate(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumencrop
