// Standard streams that a launcher left closed.
#include "fs/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace lumencrop {

void open_closed_standard_streams() {
  for (int stream = 0; stream <= 2; ++stream) {
    if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    // Not close-on-exec: a child that inherits the stream gets the null
    // device too. The lowest free number is `stream` itself, the ones below
    // being open by now.
    const int fd = ::open("/dev/null", O_RDWR);
    if (fd < 0 || fd == stream) continue;
    (void)::dup2(fd, stream);
    ::close(fd);
  }
}

}  // namespace lumencrop
