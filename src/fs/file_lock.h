// An exclusive advisory lock on a file, held for as long as its owner lives.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/paths.h"
#include "fs/file_descriptor.h"

namespace lumencrop {

// Owns the locked file's descriptor. The kernel drops the lock when the
// descriptor is closed, also when the process ends in any way, so a crash
// leaves no stale lock behind.
class FileLock {
 public:
  explicit FileLock(FileDescriptor fd) : fd_(std::move(fd)) {}

 private:
  FileDescriptor fd_;
};

// Opens `path` (created with mode 0600 when missing) and takes an exclusive
// lock on it without waiting. Nothing when another open file holds the
// lock; an error when the file cannot be opened or locked at all. The
// descriptor is close-on-exec: a child, and any process it leaves running,
// never inherits the lock.
Result<std::optional<FileLock>> try_lock_file(const Path& path);

// Puts a file holding `contents` (mode 0600) at `path`, locked by the
// returned lock: it is written and locked under a name of its own first and
// renamed into place, so that whoever opens `path` finds it whole and
// already locked. A file that was there is replaced.
Result<FileLock> publish_locked_file(const Path& path, std::string_view contents);

// What the file at `path` holds while another open file holds its lock;
// nothing when there is no file there or nobody holds its lock any more
// (its owner has ended, however).
Result<std::optional<std::string>> read_locked_file(const Path& path);

}  // namespace lumencrop
