// Writing finished log lines to a descriptor without ever failing the run.
#pragma once

#include <mutex>
#include <string_view>

namespace lumencrop {

// Puts each line on out_fd whole, even when several threads log at once. A
// line that cannot be written is dropped; the first such failure is reported
// on err_fd, later ones are not, so a closed reader does not flood standard
// error. The descriptors are borrowed, not closed.
class LineWriter {
 public:
  LineWriter(int out_fd, int err_fd) : out_fd_(out_fd), err_fd_(err_fd) {}

  void write_line(std::string_view line);
  // Sends the lines that follow to `out_fd` instead.
  void redirect(int out_fd);

 private:
  int out_fd_;
  int err_fd_;
  std::mutex mutex_;
  bool failure_reported_ = false;
};

}  // namespace lumencrop
