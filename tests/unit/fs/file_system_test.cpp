// The file-system operations on real paths in a fresh directory: what is
// in the way of each, links (dangling ones included) and the system's
// reason for a failure.
#include "fs/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace lumencrop {
namespace {

using testing::read_file_or_empty;
using testing::TempDir;
using testing::write_file;

// The system's text for ENOENT, which several operations below must pass on unchanged.
constexpr const char* NO_SUCH_FILE = "No such file or directory (os error 2)";

// A directory holding a file, a directory, a link to each and a dangling
// link.
class FileSystemTest : public ::testing::Test {
 protected:
  // Runs before each test on a fresh fixture object, so a test may remove or add entries without
  // affecting the next one.
  void SetUp() override {
    write_file(dir / "file", "content");
    std::filesystem::create_directory(dir / "sub");
    // Link targets are relative and resolve against the directory that holds the link, so they
    // work whatever the working directory is.
    std::filesystem::create_symlink("file", dir / "file-link");
    std::filesystem::create_symlink("sub", dir / "sub-link");
    // Nothing creates "missing" here. Tests below check that it is still absent, which shows that
    // no operation created it through this link.
    std::filesystem::create_symlink("missing", dir / "dangling");
  }
  TempDir dir;
};

TEST_F(FileSystemTest, ReadFileReadsEveryByteThroughLinks) {
  std::string bytes;
  // 13 is odd, so each run of 256 bytes holds every byte value once, NUL and line feed included. A
  // reader that stops at or translates one of them would be caught.
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(i * 13 % 256);
  write_file(dir / "big", bytes);
  const auto read = read_file(dir / "big");
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->size(), bytes.size());
  EXPECT_TRUE(*read == bytes) << "the bytes read differ";
  EXPECT_EQ(read_file(dir / "file-link").value_or("<failed>"), "content");

  // An empty file is a success with no bytes. The "<failed>" fallback keeps that apart from an
  // error, which an empty fallback would hide.
  write_file(dir / "empty", "");
  EXPECT_EQ(read_file(dir / "empty").value_or("<failed>"), "");
}

TEST_F(FileSystemTest, ReadFileFailureNamesTheSystemsReason) {
  // The last row uses a regular file as if it were a directory, which the system reports as
  // ENOTDIR and not as a missing file.
  for (const auto& [name, reason] :
       {std::pair{"missing", NO_SUCH_FILE}, std::pair{"dangling", NO_SUCH_FILE},
        std::pair{"sub", "Is a directory (os error 21)"},
        std::pair{"file/x", "Not a directory (os error 20)"}}) {
    const auto read = read_file(dir / name);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error().message(), reason) << name;
  }
}

// The answer is a plain yes or no: a path that runs through a regular file, such as file/x, counts
// as absent and is not reported as an error.
TEST_F(FileSystemTest, PathExistsFollowsLinks) {
  for (const auto& [name, exists] :
       {std::pair{"file", true}, std::pair{"sub", true}, std::pair{"file-link", true},
        std::pair{"sub-link", true}, std::pair{"dangling", false}, std::pair{"missing", false},
        std::pair{"file/x", false}}) {
    EXPECT_EQ(lumencrop::path_exists(dir / name), exists) << name;
  }
}

TEST_F(FileSystemTest, CreateDirectoriesMakesEveryMissingOneAndAcceptsExistingOnes) {
  // The repeated a/b/c meets only existing directories the second time. The other rows cover a
  // trailing slash, a doubled slash, a directory already there, a new one made through a link, and
  // the root of the tree itself.
  for (const std::string& path : {dir / "a/b/c", dir / "a/b/c", dir / "a/b/", dir / "a//d",
                                  dir / "sub", dir / "sub-link/e", dir.path()}) {
    const Status created = create_directories(path);
    EXPECT_TRUE(created) << path << ": " << created.error().message();
    EXPECT_TRUE(std::filesystem::is_directory(path)) << path;
  }
  // An empty path names nothing to create and counts as success.
  EXPECT_TRUE(create_directories(""));

  // Relative to the working directory.
  const auto previous = std::filesystem::current_path();
  // The working directory belongs to the whole process, so it is put back right after the call,
  // before the result is checked.
  std::filesystem::current_path(dir.path());
  const Status relative = create_directories("r/s");
  std::filesystem::current_path(previous);
  EXPECT_TRUE(relative);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "r/s"));
}

// An existing name is accepted only if it leads to a directory. A file, or a link to one, gives
// EEXIST, a dangling link gives ENOENT, and a file in the middle of the path gives ENOTDIR however
// many parts follow it.
TEST_F(FileSystemTest, CreateDirectoriesRefusesWhatIsInTheWay) {
  struct Case {
    const char* path;
    const char* reason;
  };
  for (const Case& c :
       {Case{"file", "File exists (os error 17)"}, Case{"file-link", "File exists (os error 17)"},
        Case{"dangling", NO_SUCH_FILE}, Case{"file/x", "Not a directory (os error 20)"},
        Case{"file/x/y", "Not a directory (os error 20)"}}) {
    const Status created = create_directories(dir / c.path);
    ASSERT_FALSE(created) << c.path;
    EXPECT_EQ(created.error().message(), c.reason) << c.path;
  }
  // A refusal must also leave no trace: the file keeps its content and the dangling link's target
  // is not made.
  EXPECT_EQ(read_file_or_empty(dir / "file"), "content");
  EXPECT_FALSE(testing::path_exists(dir / "missing"));
}

// The result has three outcomes: true when the file was created, false when the name is taken, and
// an error when the system refuses for another reason.
TEST_F(FileSystemTest, CreateNewFileTakesOnlyAFreeName) {
  const auto created = create_new_file(dir / "new");
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_TRUE(*created);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "new"));
  EXPECT_EQ(std::filesystem::file_size(dir / "new"), 0u);

  // Taken: nothing there is changed, and a dangling link's target is not
  // created through it.
  for (const char* name : {"new", "file", "sub", "file-link", "dangling"}) {
    const auto again = create_new_file(dir / name);
    ASSERT_TRUE(again) << name << ": " << again.error().message();
    EXPECT_FALSE(*again) << name;
  }
  EXPECT_EQ(read_file_or_empty(dir / "file"), "content");
  EXPECT_FALSE(testing::path_exists(dir / "missing"));

  // A missing parent directory is an error and not false, so false can be read as a taken name.
  const auto nowhere = create_new_file(dir / "missing/new");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().message(), NO_SUCH_FILE);
}

// The links go first, while the file still exists, so that its content can show that removing a
// link spared the target.
TEST_F(FileSystemTest, RemoveFileRemovesALinkNotItsTarget) {
  EXPECT_TRUE(remove_file(dir / "file-link"));
  EXPECT_FALSE(testing::path_exists(dir / "file-link"));
  EXPECT_EQ(read_file_or_empty(dir / "file"), "content");
  EXPECT_TRUE(remove_file(dir / "dangling"));
  EXPECT_FALSE(testing::path_exists(dir / "dangling"));
  EXPECT_TRUE(remove_file(dir / "file"));
  EXPECT_FALSE(testing::path_exists(dir / "file"));

  const Status missing = remove_file(dir / "file");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), NO_SUCH_FILE);
  // Directories are refused, even an empty one like this. EISDIR is what Linux gives for unlinking
  // a directory.
  const Status directory = remove_file(dir / "sub");
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message(), "Is a directory (os error 21)");
}

// "content" is 7 bytes, while the link itself would measure 4, the length of its target "file".
// The fallback of 0 makes a failed call miss the expected size.
TEST_F(FileSystemTest, FileSizeFollowsLinks) {
  EXPECT_EQ(file_size(dir / "file").value_or(0), 7u);
  EXPECT_EQ(file_size(dir / "file-link").value_or(0), 7u);
  const auto dangling = file_size(dir / "dangling");
  ASSERT_FALSE(dangling);
  EXPECT_EQ(dangling.error().message(), NO_SUCH_FILE);
}

}  // namespace
}  // namespace lumencrop
