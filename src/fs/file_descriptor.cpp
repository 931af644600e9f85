// Descriptor ownership, pipes and anonymous files.
#include "fs/file_descriptor.h"

#include <fcntl.h>
#include <sys/mman.h>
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

Result<FileDescriptor> make_anonymous_file(const char* name) {
  const int fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) return fail(Error::os(errno));
  return FileDescriptor(fd);
}

}  // namespace lumencrop
