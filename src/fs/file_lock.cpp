// Exclusive file locks.
#include "fs/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace lumencrop {

Result<std::optional<FileLock>> try_lock_file(const Path& path) {
  int raw;
  do {
    raw = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return fail(Error::os(errno));
  FileDescriptor fd(raw);
  // flock, not fcntl: its lock belongs to this open file rather than to the
  // process, so nothing else this process opens or closes can drop it.
  int locked;
  do {
    locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) return std::optional<FileLock>(FileLock(std::move(fd)));
  if (errno == EWOULDBLOCK) return std::optional<FileLock>();
  return fail(Error::os(errno));
}

}  // namespace lumencrop
