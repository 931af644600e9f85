// The program's one read loop and one write loop: whole-buffer I/O on a
// descriptor it does not own (a pipe, a file, a standard stream).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace lumencrop {

// Reads until end of file, retrying after interruptions.
Result<std::string> read_all(int fd);

// Reads a file from its start to its present end without moving the
// descriptor's offset, which a child given the same open file may share.
Result<std::string> read_from_start(int fd);

// Asks for a pipe of `bytes`, so that a writer of large data waits on the
// reader less often. Best effort: the kernel may refuse or round it.
void widen_pipe(int fd, std::size_t bytes);

// Writes every byte, retrying after interruptions and partial writes. A
// descriptor that accepts nothing fails with EIO instead of looping forever.
Status write_all(int fd, std::string_view bytes);

}  // namespace lumencrop
