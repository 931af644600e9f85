// Looking up programs on PATH.
#include "compositor/tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "unit/compositor/stand_in.h"

namespace lumencrop {
namespace {

// Looks up tools through the PATH of an Environment built here, so the tests choose the search
// path without altering the process's own. tool_available answers for one name, and
// check_required_tools gathers the missing ones into a single message. Passing nullopt leaves PATH
// unset, which is not the same as an empty PATH: that one names the working directory.
Environment with_path(std::optional<std::string> path) {
  Environment env;
  if (path) env.set("PATH", *path);
  return env;
}

// Gives each tool name a different kind of directory entry, so a lookup by name is also a lookup
// by kind.
class ToolAvailableTest : public ::testing::Test {
 protected:
  ToolAvailableTest() {
    std::filesystem::create_directory(dir_.file("grim"));       // a directory
    testing::write_text(dir_.file("slurp"), "not executable");  // mode 0644
    std::filesystem::create_symlink(dir_.file("slurp"), dir_.file("wl-copy"));
    std::filesystem::create_symlink(dir_.file("nowhere"), dir_.file("hyprctl"));  // dangling
  }
  testing::TempDir dir_;
};

// Existence is the whole test, with links followed: a directory and a file without execute
// permission both count.
TEST_F(ToolAvailableTest, AnyExistingFileCountsButNotADanglingLink) {
  const Environment env = with_path("/nonexistent:" + dir_.path());
  EXPECT_TRUE(tool_available("grim", env));
  EXPECT_TRUE(tool_available("slurp", env));
  EXPECT_TRUE(tool_available("wl-copy", env));
  EXPECT_FALSE(tool_available("hyprctl", env));
  EXPECT_FALSE(tool_available("notify-send", env));
  EXPECT_TRUE(tool_available("slurp", with_path(dir_.path() + "/")));
}

// No default search path steps in when PATH is unset, so the message shows the full required list
// in its order.
TEST_F(ToolAvailableTest, UnsetPathFindsNothing) {
  EXPECT_FALSE(tool_available("slurp", with_path(std::nullopt)));
  auto status = check_required_tools(with_path(std::nullopt));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().chain(),
            std::vector<std::string>{"missing required tools: grim, slurp, wl-copy, hyprctl"});
}

TEST_F(ToolAvailableTest, EmptyEntriesMeanTheWorkingDirectory) {
  const auto previous = std::filesystem::current_path();
  // The working directory belongs to the whole process. The checks below do not stop the test when
  // they fail, so it reaches the line that restores it before the temporary directory goes away.
  std::filesystem::current_path(dir_.path());
  // The empty entry stands alone, first, last and in the middle.
  for (const char* path : {"", ":/nonexistent", "/nonexistent:", "/nonexistent::/none"}) {
    EXPECT_TRUE(tool_available("slurp", with_path(path))) << '"' << path << '"';
  }
  // Here slurp is still in the working directory, but no entry is empty, so it is not found.
  EXPECT_FALSE(tool_available("slurp", with_path("/nonexistent")));
  std::filesystem::current_path(previous);
}

// The tools are spread over two directories, and swapping these must not change the message: its
// order comes from the required list, not from PATH.
TEST(CheckRequiredToolsTest, ListsEveryMissingToolInRequiredOrder) {
  const testing::TempDir first, second;
  testing::write_text(first.file("hyprctl"), "");
  testing::write_text(second.file("slurp"), "");
  const std::vector<std::string> expected{"missing required tools: grim, wl-copy"};
  for (const auto& path :
       {first.path() + ":" + second.path(), second.path() + ":" + first.path()}) {
    auto status = check_required_tools(with_path(path));
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().chain(), expected) << path;
  }
  testing::write_text(first.file("grim"), "");
  testing::write_text(second.file("wl-copy"), "");
  EXPECT_TRUE(check_required_tools(with_path(first.path() + ":" + second.path())));
}

}  // namespace
}  // namespace lumencrop
