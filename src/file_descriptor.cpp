// Descriptor ownership and whole-buffer pipe I/O.
#include "file_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace lumencrop {

void FileDescriptor::reset(int fd) {
  // close() is not retried on EINTR: on Linux the descriptor is gone either way.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Result<std::pair<FileDescriptor, FileDescriptor>> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(Error::os(errno));
  return std::pair{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

namespace {

// Appends everything readable from `fd` to `out` until end of file.
Status read_into(int fd, std::string& out) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return {};
    } else if (errno != EINTR) {
      return fail(Error::os(errno));
    }
  }
}

}  // namespace

Result<std::string> read_all(const FileDescriptor& fd) {
  std::string out;
  if (auto status = read_into(fd.get(), out); !status) {
    return fail(std::move(status.error()));
  }
  return out;
}

Status write_all(const FileDescriptor& fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::os(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<std::string> read_file(const std::string& path) {
  int raw;
  do {
    raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return fail(Error::os(errno));
  const FileDescriptor fd(raw);
  return read_all(fd);
}

}  // namespace lumencrop
