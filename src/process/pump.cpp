// Feeding and draining a child in one ppoll loop.
#include "process/pump.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>
#include <vector>

namespace lumencrop {

namespace {

constexpr std::size_t READ_CHUNK = 65536;
// One step of a file fed to the child: the kernel moves it without a copy
// through us where it can.
constexpr std::size_t FEED_CHUNK = std::size_t{1} << 20;

void set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Our side of the child's standard input, fed as it takes it.
class Feeder {
 public:
  Feeder(FileDescriptor pipe, Input input) : pipe_(std::move(pipe)), input_(input) {
    if (!pipe_.valid()) return;
    // Only our end: the child's end of the pipe is another open file.
    set_nonblocking(pipe_.get());
    if (input_.file < 0 && input_.bytes.empty()) pipe_.reset();
  }

  bool done() const { return !pipe_.valid(); }
  int fd() const { return pipe_.get(); }
  std::optional<Error>& failure() { return failure_; }

  // Writes what the pipe takes now.
  void feed() {
    for (;;) {
      const ssize_t n = input_.file >= 0 ? from_file() : from_bytes();
      if (n > 0) {
        if (finished_) {
          // Closing tells the child its input is complete.
          pipe_.reset();
          return;
        }
        continue;
      }
      if (n == 0) {
        pipe_.reset();
        return;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return;
      failure_ = Error::os(errno);
      pipe_.reset();
      return;
    }
  }

 private:
  ssize_t from_bytes() {
    const ssize_t n = ::write(pipe_.get(), input_.bytes.data(), input_.bytes.size());
    if (n > 0) {
      input_.bytes.remove_prefix(static_cast<std::size_t>(n));
      finished_ = input_.bytes.empty();
    }
    return n;
  }

  // Returns 0 at the file's end.
  ssize_t from_file() {
    if (!buffered_.empty() || copying_) return from_buffer();
    const ssize_t n = ::sendfile(pipe_.get(), input_.file, nullptr, FEED_CHUNK);
    if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
      // Not every pair can be handed over by the kernel (a pipe as the
      // source, for one): nothing has moved yet, so copy instead.
      copying_ = true;
      return from_buffer();
    }
    return n;
  }

  ssize_t from_buffer() {
    copying_ = true;
    if (buffered_.empty()) {
      chunk_.resize(FEED_CHUNK);
      ssize_t got;
      do {
        got = ::read(input_.file, chunk_.data(), chunk_.size());
      } while (got < 0 && errno == EINTR);
      if (got <= 0) return got;
      buffered_ = std::string_view(chunk_.data(), static_cast<std::size_t>(got));
    }
    const ssize_t n = ::write(pipe_.get(), buffered_.data(), buffered_.size());
    if (n > 0) buffered_.remove_prefix(static_cast<std::size_t>(n));
    return n;
  }

  FileDescriptor pipe_;
  Input input_;
  bool finished_ = false;
  bool copying_ = false;
  std::vector<char> chunk_{};
  std::string_view buffered_{};
  std::optional<Error> failure_{};
};

// One output stream, collected or handed to a consumer.
struct Drain {
  FileDescriptor pipe;
  std::string bytes{};
  const OutputConsumer* consumer = nullptr;
  std::size_t limit = 0;
  bool beyond = false;

  bool done() const { return !pipe.valid(); }

  // Reads once what is ready.
  void read_some() {
    std::span<char> into;
    char buffer[READ_CHUNK];
    if (consumer != nullptr) {
      into = consumer->room();
    } else {
      into = std::span<char>(buffer, sizeof buffer);
    }
    const ssize_t n = ::read(pipe.get(), into.data(), into.size());
    if (n < 0) {
      // A read error ends the stream as its end does.
      if (errno != EINTR && errno != EAGAIN) pipe.reset();
      return;
    }
    if (n == 0) {
      pipe.reset();
      return;
    }
    const auto count = static_cast<std::size_t>(n);
    if (consumer != nullptr) {
      beyond = !consumer->took(count);
    } else {
      try {
        bytes.append(into.data(), count);
      } catch (...) {
        beyond = true;
      }
      beyond = beyond || bytes.size() > limit;
    }
    if (beyond) {
      bytes.clear();
      pipe.reset();
    }
  }
};

}  // namespace

Result<Pumped> pump(PumpStreams streams, const Deadline& deadline) {
  Feeder feeder(std::move(streams.input), streams.feed);
  std::array<Drain, 2> drains{Drain{std::move(streams.output), {}, streams.consumer, streams.limit},
                              Drain{std::move(streams.errors), {}, nullptr, streams.limit}};
  Pumped pumped;
  for (;;) {
    std::array<pollfd, 3> waiting{};
    std::array<int, 3> which{};
    nfds_t count = 0;
    if (!feeder.done()) {
      waiting[count] = {feeder.fd(), POLLOUT, 0};
      which[count++] = -1;
    }
    for (std::size_t i = 0; i < drains.size(); ++i) {
      if (drains[i].done()) continue;
      waiting[count] = {drains[i].pipe.get(), POLLIN, 0};
      which[count++] = static_cast<int>(i);
    }
    if (count == 0) break;
    if (deadline.passed()) {
      pumped.in_time = false;
      break;
    }
    const auto timeout = deadline.poll_timeout();
    const int ready = ::ppoll(waiting.data(), count, timeout ? &*timeout : nullptr, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail(Error::os(errno));
    }
    for (nfds_t k = 0; ready > 0 && k < count; ++k) {
      if (waiting[k].revents == 0) continue;
      if (which[k] < 0) {
        feeder.feed();
      } else {
        drains[static_cast<std::size_t>(which[k])].read_some();
      }
    }
    for (std::size_t i = 0; i < drains.size(); ++i) {
      if (!drains[i].beyond) continue;
      pumped.beyond_bound = i == 0 ? ChildStream::standard_output : ChildStream::standard_error;
    }
    if (pumped.beyond_bound || feeder.failure()) break;
  }
  pumped.feed_error = std::move(feeder.failure());
  pumped.output = std::move(drains[0].bytes);
  pumped.errors = std::move(drains[1].bytes);
  return pumped;
}

}  // namespace lumencrop
