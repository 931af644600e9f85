// The advisory lock behind "one capture at a time".
#include "fs/file_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace lumencrop {
namespace {

using testing::TempDir;

// The descriptors of this process open on `path`, from /proc/self/fd.
std::vector<int> descriptors_on(const std::string& path) {
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target == path) found.push_back(std::stoi(entry.path().filename().string()));
  }
  return found;
}

TEST(FileLockTest, OneHolderAtATimeUntilItIsReleased) {
  TempDir dir;
  const std::string path = dir / "test.lock";
  auto first = try_lock_file(path);
  ASSERT_TRUE(first && first->has_value());
  // Another open file of the same path is refused, also in this process.
  auto second = try_lock_file(path);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->has_value());
  first->reset();
  auto third = try_lock_file(path);
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->has_value());
}

TEST(FileLockTest, DescriptorIsCloseOnExecAndGoesWithTheLock) {
  TempDir dir;
  const std::string path = dir / "test.lock";
  {
    auto lock = try_lock_file(path);
    ASSERT_TRUE(lock && lock->has_value());
    const std::vector<int> open = descriptors_on(path);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_NE(::fcntl(open[0], F_GETFD) & FD_CLOEXEC, 0);
  }
  EXPECT_TRUE(descriptors_on(path).empty());
}

TEST(FileLockTest, FileThatCannotBeOpenedIsAnError) {
  TempDir dir;
  auto lock = try_lock_file(dir / "missing/test.lock");
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().message(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace lumencrop
