// File reads (whole, or bounded in size and time), directory creation and
// status checks.
#include "fs/file_system.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "fs/descriptor_io.h"
#include "fs/file_descriptor.h"

namespace lumencrop {

// Only opening is retried after an interruption. The number is wrapped once it is known to be
// valid, and from then on the returned owner closes it.
Result<FileDescriptor> open_for_reading(const Path& path) {
  int raw;
  do {
    raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return fail(Error::os(errno));
  return FileDescriptor(raw);
}

Result<std::string> read_file(const Path& path) {
  auto fd = open_for_reading(path);
  if (!fd) return fail(std::move(fd.error()));
  return read_all(fd->get());
}

Result<std::string> read_bounded_file(const Path& path, std::size_t limit,
                                      std::chrono::seconds patience) {
  int raw;
  // Without O_NONBLOCK, opening a named pipe waits for a writer, for good
  // when none comes; the reads below wait for one instead, for a while.
  do {
    raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return fail(Error::os(errno));
  FileDescriptor file(raw);
  // Each read is waited for until it is readable, so it never blocks: the
  // flag only made the open safe, and a read should not fail for it.
  if (const int flags = ::fcntl(raw, F_GETFL); flags >= 0)
    (void)::fcntl(raw, F_SETFL, flags & ~O_NONBLOCK);
  std::string out;
  char buffer[65536];
  const int patience_ms =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(patience).count());
  for (;;) {
    // Each read waits at most `patience` for something (bytes or the end).
    struct pollfd entry {
      raw, POLLIN, 0
    };
    const int ready = ::poll(&entry, 1, patience_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail(Error::os(errno));
    }
    if (ready == 0)
      return fail(fmt::format("{} gave nothing within {} s", display_path(path), patience.count()));
    const ssize_t n = ::read(raw, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::os(errno));
    }
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > limit)
      return fail(fmt::format("{} is larger than {} bytes", display_path(path), limit));
  }
}

bool anything_at(const Path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Any stat failure counts as absence, including a parent directory that may not be searched.
bool path_exists(const Path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

Status create_directories(const Path& path, unsigned mode) {
  // An empty path needs nothing created and succeeds.
  if (path.empty()) return {};
  // Create each prefix ending before a "/", then the whole path.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    // The search starts at index 1, so a leading "/" is never a prefix of its own: "/a/b" gives
    // "/a", then "/a/b".
    const Path prefix = end == Path::npos ? path : path.substr(0, end);
    if (::mkdir(prefix.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
      return fail(Error::os(errno));
    if (end == Path::npos) break;
  }
  // mkdir also reports EEXIST for something that is not a directory, and the loop lets that pass,
  // so the final path is checked here.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(Error::os(errno));
  if (!S_ISDIR(info.st_mode)) return fail(Error::os(EEXIST));
  return {};
}

Result<bool> create_new_file(const Path& path) {
  int raw;
  do {
    // O_EXCL makes the kernel do the check and the creation as one call; testing for the path
    // first would leave a gap.
    raw = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  } while (raw < 0 && errno == EINTR);
  if (raw >= 0) {
    FileDescriptor(raw).reset();
    return true;
  }
  if (errno == EEXIST) return false;
  return fail(Error::os(errno));
}

Status write_file(const Path& path, std::string_view bytes) {
  int raw;
  do {
    raw = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return fail(Error::os(errno));
  FileDescriptor file(raw);
  // On this early return the destructor closes the file, and what was written so far stays at
  // `path`.
  if (auto written = write_all(file.get(), bytes); !written) return written;
  // A full disk may only show when the file is closed.
  if (::close(file.release()) != 0) return fail(Error::os(errno));
  return {};
}

Result<NewFile> create_file_beside(const Path& path) {
  // A name of its own for each try, so that two runs at once never share
  // one: the process id and a count.
  static unsigned attempt = 0;
  const auto slash = path.find_last_of('/');
  const Path folder = slash == Path::npos ? Path() : path.substr(0, slash + 1);
  const Path name = slash == Path::npos ? path : path.substr(slash + 1);
  for (;;) {
    Path temporary = folder;
    temporary.append(".").append(name).append(".").append(std::to_string(::getpid()));
    temporary.append(".").append(std::to_string(attempt++)).append(".new");
    const int raw =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (raw >= 0) return NewFile{std::move(temporary), FileDescriptor(raw)};
    if (errno != EINTR && errno != EEXIST) return fail(Error::os(errno));
  }
}

std::optional<RegularFile> regular_file_at(const Path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // The link itself stays; what is replaced is the file it leads to.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  RegularFile file{resolved, static_cast<unsigned>(info.st_mode & 07777)};
  std::free(resolved);
  return file;
}

Status set_mode(int file, unsigned mode) {
  if (::fchmod(file, static_cast<mode_t>(mode)) != 0) return fail(Error::os(errno));
  return {};
}

Status rename_file(const Path& from, const Path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(Error::os(errno));
  return {};
}

Status write_and_close(FileDescriptor file, std::string_view bytes) {
  if (auto written = write_all(file.get(), bytes); !written) return written;
  if (::close(file.release()) != 0) return fail(Error::os(errno));
  return {};
}

Status replace_file(const Path& path, std::string_view bytes) {
  auto created = create_file_beside(path);
  if (!created) return fail(std::move(created.error()));
  auto written = write_and_close(std::move(created->file), bytes);
  if (written) written = rename_file(created->path, path);
  if (!written) (void)::unlink(created->path.c_str());
  return written;
}

Status remove_file(const Path& path) {
  if (::unlink(path.c_str()) != 0) return fail(Error::os(errno));
  return {};
}

Result<std::uint64_t> file_size(const Path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(Error::os(errno));
  return static_cast<std::uint64_t>(info.st_size);
}

Result<Path> current_directory() {
  // getcwd's own growing buffer: a path may be longer than PATH_MAX.
  char* raw = ::getcwd(nullptr, 0);
  // On success the buffer was allocated by the C library, hence the std::free below.
  if (raw == nullptr) return fail(Error::os(errno));
  Path path(raw);
  std::free(raw);
  return path;
}

}  // namespace lumencrop
