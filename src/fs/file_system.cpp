// File reads (whole, or bounded in size and time), directory creation and
// status checks.
#include "fs/file_system.h"

#include <fcntl.h>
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
  for (;;) {
    const std::size_t before = out.size();
    // Returns after the first read that gives anything, at its end, or at
    // the deadline.
    auto ended = read_until(raw, out, std::chrono::steady_clock::now() + patience, before);
    if (!ended) return fail(std::move(ended.error()));
    if (!*ended)
      return fail(fmt::format("{} gave nothing within {} s", display_path(path), patience.count()));
    if (out.size() > limit)
      return fail(fmt::format("{} is larger than {} bytes", display_path(path), limit));
    if (out.size() == before) return out;
  }
}

bool path_exists(const Path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

Status create_directories(const Path& path, unsigned mode) {
  if (path.empty()) return {};
  // Create each prefix ending before a "/", then the whole path.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const Path prefix = end == Path::npos ? path : path.substr(0, end);
    if (::mkdir(prefix.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
      return fail(Error::os(errno));
    if (end == Path::npos) break;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(Error::os(errno));
  if (!S_ISDIR(info.st_mode)) return fail(Error::os(EEXIST));
  return {};
}

Result<bool> create_new_file(const Path& path) {
  int raw;
  do {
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
  if (auto written = write_all(file.get(), bytes); !written) return written;
  // A full disk may only show when the file is closed.
  if (::close(file.release()) != 0) return fail(Error::os(errno));
  return {};
}

Status replace_file(const Path& path, std::string_view bytes) {
  // A name of its own for each try, so that two runs at once never share
  // one: the process id and a count.
  static unsigned attempt = 0;
  Path temporary;
  int raw = -1;
  while (raw < 0) {
    temporary = path + "." + std::to_string(::getpid()) + "." + std::to_string(attempt++) + ".new";
    raw = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (raw < 0 && errno != EINTR && errno != EEXIST) return fail(Error::os(errno));
  }
  FileDescriptor file(raw);
  auto written = write_all(file.get(), bytes);
  if (written && ::close(file.release()) != 0) written = fail(Error::os(errno));
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = fail(Error::os(errno));
  if (!written) (void)::unlink(temporary.c_str());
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
  if (raw == nullptr) return fail(Error::os(errno));
  Path path(raw);
  std::free(raw);
  return path;
}

}  // namespace lumencrop
