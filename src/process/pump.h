// The one loop that talks to a running child: it feeds the child's
// standard input while it drains its standard output and error, all three
// in one ppoll, until each has ended, a stream brings more than it may, or
// the deadline comes. No stream can block another, so a child that writes
// before it has read all of its input cannot deadlock us.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "fs/file_descriptor.h"
#include "process/deadline.h"

namespace lumencrop {

// What is written into a piped standard input: these bytes, or, when `file`
// is set, what that descriptor gives from its offset to its end (the
// descriptor stays the caller's).
struct Input {
  std::string_view bytes{};
  int file = -1;
};

// A reader of standard output that places the bytes itself: `room` gives
// where the next read goes, `took` is told how many came and answers
// whether it wants more (false: the stream counts as beyond its bound).
struct OutputConsumer {
  std::function<std::span<char>()> room;
  std::function<bool(std::size_t)> took;
};

enum class ChildStream { standard_output, standard_error };

struct PumpStreams {
  FileDescriptor input{};   // our end of the child's standard input, or none
  Input feed{};             // what goes into it
  FileDescriptor output{};  // our ends of its output streams, or none
  FileDescriptor errors{};
  // The most each collected output stream may bring.
  std::size_t limit = std::size_t{16} << 20;
  // When set, standard output goes here instead of being collected.
  const OutputConsumer* consumer = nullptr;
};

struct Pumped {
  std::string output{};  // standard output's bytes, when collected
  std::string errors{};  // standard error's bytes
  // Every stream ended (the input fed whole, or given up on) before the
  // deadline.
  bool in_time = true;
  // The stream that brought more than it may; the pump stopped there and
  // the child, which may still be writing, is the caller's to stop.
  std::optional<ChildStream> beyond_bound{};
  // Why feeding the input stopped early (the child closed it: EPIPE); the
  // pump stopped there, as the rest of the child's answer is no answer to
  // what it was asked.
  std::optional<Error> feed_error{};
};

// Runs the loop; every descriptor given is closed when it returns. Fails
// only when waiting itself fails.
Result<Pumped> pump(PumpStreams streams, const Deadline& deadline);

}  // namespace lumencrop
