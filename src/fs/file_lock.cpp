// Exclusive file locks.
#include "fs/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <unistd.h>

#include <cerrno>

#include "fs/descriptor_io.h"

namespace lumencrop {

namespace {

int flock_retrying(int fd, int operation) {
  int locked;
  do {
    locked = ::flock(fd, operation);
  } while (locked != 0 && errno == EINTR);
  return locked;
}

}  // namespace

Result<std::optional<FileLock>> try_lock_file(const Path& path) {
  int raw;
  do {
    raw = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return fail(Error::os(errno));
  FileDescriptor fd(raw);
  // flock, not fcntl: its lock belongs to this open file rather than to the
  // process, so nothing else this process opens or closes can drop it.
  const int locked = flock_retrying(fd.get(), LOCK_EX | LOCK_NB);
  if (locked == 0) return std::optional<FileLock>(FileLock(std::move(fd)));
  if (errno == EWOULDBLOCK) return std::optional<FileLock>();
  return fail(Error::os(errno));
}

Result<FileLock> publish_locked_file(const Path& path, std::string_view contents) {
  const Path temporary = path + "." + std::to_string(::getpid()) + ".new";
  int raw;
  do {
    raw = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
                 0600);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return fail(Error::os(errno));
  FileDescriptor fd(raw);
  Status done;
  if (flock_retrying(fd.get(), LOCK_EX | LOCK_NB) != 0) done = fail(Error::os(errno));
  if (done) done = write_all(fd.get(), contents);
  if (done && ::rename(temporary.c_str(), path.c_str()) != 0) done = fail(Error::os(errno));
  if (!done) {
    (void)::unlink(temporary.c_str());
    return fail(done.error());
  }
  return FileLock(std::move(fd));
}

Result<std::optional<std::string>> read_locked_file(const Path& path) {
  int raw;
  do {
    raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0 && errno == ENOENT) return std::optional<std::string>();
  if (raw < 0) return fail(Error::os(errno));
  const FileDescriptor fd(raw);
  // A shared lock is granted unless someone holds the exclusive one; ours
  // goes again with the descriptor.
  if (flock_retrying(fd.get(), LOCK_SH | LOCK_NB) == 0) return std::optional<std::string>();
  if (errno != EWOULDBLOCK) return fail(Error::os(errno));
  auto contents = read_all(fd.get());
  if (!contents) return fail(contents.error());
  return std::optional<std::string>(std::move(*contents));
}

}  // namespace lumencrop
