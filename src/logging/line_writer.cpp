// Log line output and the one-time notice for a failed write.
#include "logging/line_writer.h"

#include <fmt/format.h>

#include "fs/descriptor_io.h"

namespace lumencrop {

void LineWriter::write_line(std::string_view line) {
  // Held across the whole write so that lines from different threads never
  // interleave, even when a long line needs several write calls.
  std::lock_guard lock(mutex_);
  auto written = write_all(out_fd_, line);
  if (written || failure_reported_) return;
  failure_reported_ = true;
  (void)write_all(err_fd_,
                  fmt::format("failed to write log line: {}\n\n", written.error().message()));
}

void LineWriter::redirect(int out_fd) {
  std::lock_guard lock(mutex_);
  out_fd_ = out_fd;
}

}  // namespace lumencrop
