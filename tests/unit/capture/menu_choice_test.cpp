// A menu that is left open does not hold the run.
#include "capture/menu_choice.h"

#include <signal.h>

#include <cerrno>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "support/stand_in.h"

namespace lumencrop {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::StandInTest;

using MenuChoiceTest = StandInTest;

// Ended: reaped, or a zombie that its new parent has not reaped yet.
bool ended(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  const std::string stat =
      testing::read_text("/proc/" + std::to_string(pid) + "/stat").value_or("");
  const auto close = stat.rfind(')');
  return close != std::string::npos && stat.compare(close, 3, ") Z") == 0;
}

MenuProgram found(const std::string& name) {
  auto menu = find_menu_program({name}, "Window", Environment::current());
  EXPECT_TRUE(menu) << (menu ? "" : menu.error().message());
  return menu ? *menu : MenuProgram{};
}

TEST_F(MenuChoiceTest, AMenuLeftOpenIsEndedWithWhatItStartedAtItsLimit) {
  // The menu's own child holds its output open too.
  stand_in("menu", "echo $$ > \"$DIR/pid\"; sleep 60 & echo $! > \"$DIR/child\"; wait");
  const auto started = Clock::now();
  auto chosen = choose_line(found("menu"), {"a", "b"}, 1s);
  const auto took = Clock::now() - started;
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error().message(), "menu made no choice within 1 s");
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 5s);
  for (const char* record : {"pid", "child"}) {
    const pid_t pid = std::stoi(recorded(record));
    // SIGKILL takes effect once the kernel next runs the process.
    const auto deadline = Clock::now() + 5s;
    while (!ended(pid) && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(ended(pid)) << record << " still runs";
  }
}

}  // namespace
}  // namespace lumencrop
