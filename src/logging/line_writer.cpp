// Log line output and the one-time notice for a failed write.
#include "logging/line_writer.h"

#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "error.h"

namespace lumencrop {

int write_whole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A descriptor that accepts nothing would loop forever.
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

void LineWriter::write_line(std::string_view line) {
  // Held across the whole write so that lines from different threads never
  // interleave, even when a long line needs several write calls.
  std::lock_guard lock(mutex_);
  int errnum = write_whole(out_fd_, line);
  if (errnum == 0 || failure_reported_) return;
  failure_reported_ = true;
  write_whole(err_fd_, fmt::format("failed to write log line: {}\n\n", os_error_text(errnum)));
}

}  // namespace lumencrop
