// Looking up programs on PATH.
#include "fs/path_search.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/stand_in.h"

namespace lumencrop {
namespace {

using testing::with_path;

class ExistsOnPathTest : public ::testing::Test {
 protected:
  ExistsOnPathTest() {
    std::filesystem::create_directory(dir_.file("grim"));       // a directory
    testing::write_text(dir_.file("slurp"), "not executable");  // mode 0644
    std::filesystem::create_symlink(dir_.file("slurp"), dir_.file("wl-copy"));
    std::filesystem::create_symlink(dir_.file("nowhere"), dir_.file("hyprctl"));  // dangling
  }
  testing::TempDir dir_;
};

TEST_F(ExistsOnPathTest, AnyExistingFileCountsButNotADanglingLink) {
  const Environment env = with_path("/nonexistent:" + dir_.path());
  EXPECT_TRUE(exists_on_path("grim", env));
  EXPECT_TRUE(exists_on_path("slurp", env));
  EXPECT_TRUE(exists_on_path("wl-copy", env));
  EXPECT_FALSE(exists_on_path("hyprctl", env));
  EXPECT_FALSE(exists_on_path("notify-send", env));
  EXPECT_TRUE(exists_on_path("slurp", with_path(dir_.path() + "/")));
}

TEST_F(ExistsOnPathTest, UnsetPathFindsNothing) {
  EXPECT_FALSE(exists_on_path("slurp", with_path(std::nullopt)));
}

TEST_F(ExistsOnPathTest, EmptyEntriesMeanTheWorkingDirectory) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  for (const char* path : {"", ":/nonexistent", "/nonexistent:", "/nonexistent::/none"}) {
    EXPECT_TRUE(exists_on_path("slurp", with_path(path))) << '"' << path << '"';
  }
  EXPECT_FALSE(exists_on_path("slurp", with_path("/nonexistent")));
  std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace lumencrop
