// The tools every capture needs.
#include "capture/required_tools.h"

#include <gtest/gtest.h>

#include "support/stand_in.h"

namespace lumencrop {
namespace {

using testing::with_path;

// Without PATH the tools are looked for where execvp would start them from.
TEST(CheckRequiredToolsTest, UnsetPathIsTheSystemDefault) {
  const auto unset = check_required_tools(with_path(std::nullopt));
  const auto system = check_required_tools(with_path("/bin:/usr/bin"));
  ASSERT_EQ(unset.has_value(), system.has_value());
  if (!unset) {
    EXPECT_EQ(unset.error().chain(), system.error().chain());
  }
  EXPECT_FALSE(check_required_tools(with_path("")));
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
