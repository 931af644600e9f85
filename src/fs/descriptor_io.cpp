// Whole-buffer reads and writes.
#include "fs/descriptor_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>

namespace lumencrop {

namespace {

using Clock = std::chrono::steady_clock;

// Whether `fd` has something to read (bytes, end of file or an error)
// before `deadline`.
Result<bool> readable_before(int fd, Clock::time_point deadline) {
  for (;;) {
    // The time left is worked out anew on each pass, so a signal that interrupts the wait does not
    // push the deadline back.
    const auto remaining = deadline - Clock::now();
    // A deadline already reached gives false without polling, even when bytes are waiting.
    if (remaining <= Clock::duration::zero()) return false;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(remaining).count();
    struct pollfd entry {
      fd, POLLIN, 0
    };
    // Splits the nanoseconds for ppoll: 1.5 s is 1,500,000,000 ns, giving 1 second and 500,000,000
    // ns.
    const struct timespec timeout {
      static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)
    };
    // A timeout returns 0, which matches neither check below; the next pass then finds no time
    // left and returns false.
    const int ready = ::ppoll(&entry, 1, &timeout, nullptr);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return fail(Error::os(errno));
  }
}

// The one read loop; without a deadline it only ever gives true. With
// `offset`, it reads from there on without moving the descriptor's own.
Result<bool> read_loop(int fd, std::string& out, std::optional<Clock::time_point> deadline,
                       std::size_t limit, std::optional<off_t> offset = std::nullopt) {
  // `out` may arrive with bytes in it. Only the growth since here counts towards the pread
  // position: with 10 bytes held at entry and 4096 read since, the next read is at offset + 4096.
  const std::size_t before = out.size();
  char buffer[65536];
  for (;;) {
    if (deadline) {
      auto readable = readable_before(fd, *deadline);
      if (!readable) return fail(std::move(readable.error()));
      if (!*readable) return false;
    }
    const ssize_t n = offset ? ::pread(fd, buffer, sizeof buffer,
                                       *offset + static_cast<off_t>(out.size() - before))
                             : ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      // Checked after the append and against all of `out`, so the limit can be overshot by up to
      // one buffer: 90 bytes held, a limit of 100 and a full read leave 65,626.
      if (out.size() > limit) return true;
    } else if (n == 0) {
      return true;
    } else if (errno != EINTR) {
      return fail(Error::os(errno));
    }
  }
}

}  // namespace

Result<std::string> read_all(int fd) {
  std::string out;
  if (auto ended = read_loop(fd, out, std::nullopt, std::string::npos); !ended)
    return fail(std::move(ended.error()));
  return out;
}

// The offset of 0 selects pread, so the descriptor must be seekable: a pipe fails with ESPIPE.
Result<std::string> read_from_start(int fd) {
  std::string out;
  if (auto ended = read_loop(fd, out, std::nullopt, std::string::npos, 0); !ended)
    return fail(std::move(ended.error()));
  return out;
}

Result<bool> read_until(int fd, std::string& out, Clock::time_point deadline, std::size_t limit) {
  return read_loop(fd, out, deadline, limit);
}

// `room` is called only once the descriptor is readable, and `took` only after a read that gave
// bytes. An interrupted read leads to another `room` call with no `took` between them.
Result<bool> read_into_until(int fd, Clock::time_point deadline,
                             const std::function<std::span<char>()>& room,
                             const std::function<bool(std::size_t)>& took) {
  for (;;) {
    auto readable = readable_before(fd, deadline);
    if (!readable) return fail(std::move(readable.error()));
    if (!*readable) return false;
    // Must not be empty: a read of zero bytes returns 0, which is taken below for end of file.
    const std::span<char> into = room();
    const ssize_t n = ::read(fd, into.data(), into.size());
    if (n > 0) {
      if (!took(static_cast<std::size_t>(n))) return true;
    } else if (n == 0) {
      return true;
    } else if (errno != EINTR) {
      return fail(Error::os(errno));
    }
  }
}

// fcntl takes the size as an int, so larger requests are clamped to INT_MAX before the cast.
void widen_pipe(int fd, std::size_t bytes) {
  (void)::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(std::min<std::size_t>(bytes, INT_MAX)));
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::os(errno));
    }
    if (n == 0) return fail(Error::os(EIO));
    // After a partial write only the tail stays: 60 of 100 bytes written leaves 40 for the next
    // pass.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status write_all_from(int to, int from) {
  constexpr std::size_t CHUNK = std::size_t{1} << 20;
  for (;;) {
    // The null offset makes sendfile use and advance `from`'s own offset, so each pass goes on
    // where the last one ended.
    const ssize_t n = ::sendfile(to, from, nullptr, CHUNK);
    if (n > 0) continue;
    if (n == 0) return {};
    if (errno == EINTR) continue;
    // Not every pair of descriptors can be handed over by the kernel (a
    // pipe as the source, for one); nothing has been moved yet then.
    if (errno == EINVAL || errno == ENOSYS) break;
    return fail(Error::os(errno));
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::os(errno));
    }
    // The whole chunk must be out before the next read overwrites `buffer`.
    if (auto written = write_all(to, {buffer, static_cast<std::size_t>(n)}); !written)
      return written;
  }
}

}  // namespace lumencrop
