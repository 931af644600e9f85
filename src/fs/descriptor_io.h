// The program's one read loop and one write loop: whole-buffer I/O on a
// descriptor it does not own (a pipe, a file, a standard stream).
#pragma once

#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "error.h"

namespace lumencrop {

// Reads until end of file, retrying after interruptions.
Result<std::string> read_all(int fd);

// Reads a file from its start to its present end without moving the
// descriptor's offset, which a child given the same open file may share.
Result<std::string> read_from_start(int fd);

// Appends what `fd` gives to `out` until end of file, or until `out` holds
// more than `limit` bytes, or at the latest `deadline`: true when the end or
// the limit came first, false when the deadline did. What was read before a
// failure or the deadline stays in `out`.
Result<bool> read_until(int fd, std::string& out, std::chrono::steady_clock::time_point deadline,
                        std::size_t limit = std::string::npos);

// Reads into the room `room` gives, telling `took` each read's count,
// until end of file, until `took` returns false, or at the latest
// `deadline`: true when the end or `took` stopped it, false when the
// deadline did. For a reader that places the bytes itself, without a copy.
Result<bool> read_into_until(int fd, std::chrono::steady_clock::time_point deadline,
                             const std::function<std::span<char>()>& room,
                             const std::function<bool(std::size_t)>& took);

// Asks for a pipe of `bytes`, so that a writer of large data waits on the
// reader less often. Best effort: the kernel may refuse or round it.
void widen_pipe(int fd, std::size_t bytes);

// Writes every byte, retrying after interruptions and partial writes. A
// descriptor that accepts nothing fails with EIO instead of looping forever.
Status write_all(int fd, std::string_view bytes);

// Writes what `from` gives, from its offset to its end, into `to`, with the
// same retries. The kernel moves the bytes itself where it can (a file into
// a pipe), so a large image is never copied through this process.
Status write_all_from(int to, int from);

}  // namespace lumencrop
