// Whole-buffer reads and writes.
#include "fs/descriptor_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>

namespace lumencrop {

namespace {

// The one read loop of a file or a descriptor read to its end. With
// `offset`, it reads from there on without moving the descriptor's own.
Status read_loop(int fd, std::string& out, std::optional<off_t> offset = std::nullopt) {
  const std::size_t before = out.size();
  char buffer[65536];
  for (;;) {
    const ssize_t n = offset ? ::pread(fd, buffer, sizeof buffer,
                                       *offset + static_cast<off_t>(out.size() - before))
                             : ::read(fd, buffer, sizeof buffer);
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

Result<std::string> read_all(int fd) {
  std::string out;
  if (auto ended = read_loop(fd, out); !ended) return fail(std::move(ended.error()));
  return out;
}

Result<std::string> read_from_start(int fd) {
  std::string out;
  if (auto ended = read_loop(fd, out, 0); !ended) return fail(std::move(ended.error()));
  return out;
}

// fcntl takes the size as an int, so larger requests are clamped to INT_MAX before the cast.
void widen_pipe(int fd, std::size_t bytes) {
  (void)::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(std::min<std::size_t>(bytes, INT_MAX)));
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::os(errno));
    }
    if (n == 0) return fail(Error::os(EIO));
    // After a partial write only the tail stays: 60 of 100 bytes written leaves 40 for the next
    // pass.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace lumencrop
