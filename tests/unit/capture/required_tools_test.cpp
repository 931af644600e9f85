// The tools every capture needs.
#include "capture/required_tools.h"

#include <gtest/gtest.h>

#include "support/stand_in.h"

namespace lumencrop {
namespace {

using testing::with_path;

// A launcher that cleared PATH is told every tool is missing, in the
// required order, even where the system's default folders hold them.
TEST(CheckRequiredToolsTest, UnsetPathMissesEveryTool) {
  auto status = check_required_tools(with_path(std::nullopt));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().chain(),
            std::vector<std::string>{"missing required tools: grim, slurp, wl-copy, hyprctl"});
}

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
