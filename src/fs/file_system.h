// What the program asks of the file system: opening files and reading them
// whole, directory creation, existence checks, creating and removing single
// files, and the working directory.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/paths.h"
#include "fs/file_descriptor.h"

namespace lumencrop {

// The whole file at `path`.
Result<std::string> read_file(const Path& path);

// The whole file at `path` when it holds at most `limit` bytes, else "PATH
// is larger than LIMIT bytes". A file that does not end at once (a named
// pipe, a device) is read as its bytes come, and fails with "PATH gave
// nothing within N s" when `patience` passes without any: a named pipe
// that nobody writes to cannot hold the run, and one that does deliver
// (a shell's <(...)) is read whole.
Result<std::string> read_bounded_file(const Path& path, std::size_t limit,
                                      std::chrono::seconds patience);

// The file at `path`, opened for reading.
Result<FileDescriptor> open_for_reading(const Path& path);

// Whether something (of any kind; a dangling link is nothing) exists at `path`.
bool path_exists(const Path& path);

// Whether anything at all is at `path`, a dangling link included.
bool anything_at(const Path& path);

// mkdir -p: every missing directory of `path` with `mode` (0777 unless
// given) less the umask; one that already exists is fine.
Status create_directories(const Path& path, unsigned mode = 0777);

// Creates an empty regular file at `path` (mode 0666 less the umask) only if
// nothing is there yet, not even a dangling link, in one step that no other
// process can come between: true when created, false when something already
// exists there.
Result<bool> create_new_file(const Path& path);

// Writes `bytes` as the whole content of the file at `path`, created (mode
// 0666 less the umask) when missing, emptied first when there.
Status write_file(const Path& path, std::string_view bytes);

// Puts `bytes` at `path` whole or not at all: they are written to a new file
// beside it, which is then renamed over it, so that a reader sees the old
// content or the new, never a part. The new file has mode 0666 less the
// umask; it is removed again when anything fails.
Status replace_file(const Path& path, std::string_view bytes);

// A new, empty file beside `path`, in the same folder and so on the same
// file system, under a hidden name of its own (".NAME.PID.N.new"); mode
// 0666 less the umask. Renamed over `path` once complete, it replaces it in
// one step.
struct NewFile {
  Path path;
  FileDescriptor file;
};
Result<NewFile> create_file_beside(const Path& path);

// A regular file that `path` names, itself or through links: the file's own
// path (links resolved) and its permission bits. Nothing when there is no
// such file (nothing there, a dangling link, a folder, a device).
struct RegularFile {
  Path path;
  unsigned mode = 0;
};
std::optional<RegularFile> regular_file_at(const Path& path);

// chmod on an open file.
Status set_mode(int file, unsigned mode);

// rename(2): `to` is replaced in one step when it exists.
Status rename_file(const Path& from, const Path& to);

// Writes `bytes` into `file` and closes it, so that a full disk that only
// shows at the close is reported too.
Status write_and_close(FileDescriptor file, std::string_view bytes);

// Removes the file (or link) at `path`.
Status remove_file(const Path& path);

// The size in bytes of what `path` names, following links.
Result<std::uint64_t> file_size(const Path& path);

// The absolute path of the working directory.
Result<Path> current_directory();

}  // namespace lumencrop
