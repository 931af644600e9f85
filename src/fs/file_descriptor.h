// A move-only owner of one file descriptor, the close-on-exec pipe and the
// anonymous in-memory file.
#pragma once

#include <utility>

#include "base/error.h"

namespace lumencrop {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~FileDescriptor() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  // Gives up ownership: the caller closes the returned descriptor.
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A pipe whose both ends are close-on-exec, so no child inherits them by
// accident: {read end, write end}.
Result<std::pair<FileDescriptor, FileDescriptor>> make_pipe();

// A close-on-exec file that lives in memory and has no name: it goes when
// the last descriptor on it closes. `name` shows only in /proc.
Result<FileDescriptor> make_anonymous_file(const char* name);

}  // namespace lumencrop
