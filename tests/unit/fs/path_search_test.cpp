// Looking up programs on PATH.
#include "fs/path_search.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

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

// Without PATH no program is there; a start still finds one where execvp
// would, in the system's default folders and not the current directory.
TEST_F(ExistsOnPathTest, UnsetPathFindsNothingButAStartSearchesTheDefault) {
  EXPECT_FALSE(exists_on_path("slurp", with_path(std::nullopt)));
  EXPECT_FALSE(exists_on_path("sh", with_path(std::nullopt)));
  testing::write_text(dir_.file("lumencrop-here"), "");
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  EXPECT_TRUE(exists_on_path("lumencrop-here", with_path("")));
  EXPECT_FALSE(search_path("lumencrop-here", with_path(std::nullopt)).seen);
  std::filesystem::current_path(previous);
  const ProgramSearch sh = search_path("sh", with_path(std::nullopt));
  EXPECT_TRUE(sh.path == "/bin/sh" || sh.path == "/usr/bin/sh") << sh.path;
}

// The file a start runs: the first executable regular file along PATH,
// with EACCES when only files that cannot be run were found.
TEST_F(ExistsOnPathTest, SearchFindsTheFirstRunnableFileAsExecvpDoes) {
  testing::TempDir other;
  testing::write_text(other.file("slurp"), "#!/bin/sh\n");
  std::filesystem::permissions(other.file("slurp"), std::filesystem::perms::owner_all);
  testing::write_text(other.file("grim"), "#!/bin/sh\n");
  std::filesystem::permissions(other.file("grim"), std::filesystem::perms::owner_all);
  struct Case {
    std::string name;
    std::string path;
    std::string found;
    bool seen;
    int error;
  };
  const std::string both = dir_.path() + ":" + other.path();
  for (const Case& c : std::vector<Case>{
           // Past a file that is not executable and past a directory.
           {"slurp", both, other.file("slurp"), true, 0},
           {"grim", both, other.file("grim"), true, 0},
           {"slurp", dir_.path(), "", true, EACCES},
           {"grim", dir_.path(), "", true, EACCES},
           {"hyprctl", both, "", false, ENOENT},  // a dangling link is no file
           {"notify-send", both, "", false, ENOENT},
           {"", both, "", false, ENOENT},
           // A name with a slash is not searched for.
           {"./slurp", other.path(), "./slurp", false, 0},
       }) {
    const ProgramSearch search = search_path(c.name, with_path(c.path));
    const std::string label = c.name + " on " + c.path;
    EXPECT_EQ(search.path, c.found) << label;
    EXPECT_EQ(search.seen, c.seen) << label;
    if (c.found.empty()) {
      EXPECT_EQ(search.error, c.error) << label;
    }
  }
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
