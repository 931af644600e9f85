// The pump: a child's input fed while both its outputs are drained, from
// bytes, a file or a pipe; an input the child leaves unread; streams beyond
// their bound or refused by their consumer; all through run_program, the
// one way children are run.
#include "process/pump.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <span>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fs/descriptor_io.h"
#include "process/run.h"
#include "support/stand_in.h"

namespace lumencrop {
namespace {

using namespace std::chrono_literals;
using testing::StandInTest;

using PumpTest = StandInTest;

// Bytes of every value in a pattern that repeats at no pipe or buffer size.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return bytes;
}

// A child that echoes its input on both outputs before it has read all of
// it: fed whole first and read afterwards, each side would wait on the
// other for good, timed or not.
TEST_F(PumpTest, FeedsTheInputWhileBothOutputsAreDrained) {
  stand_in("echo-both", "exec tee /dev/stderr");
  const std::string bytes = pattern(3 << 20);
  for (const bool timed : {false, true}) {
    SCOPED_TRACE(timed ? "timed" : "untimed");
    ProgramRun run{.program = "echo-both",
                   .stdin_mode = Stdio::pipe,
                   .stdout_mode = Stdio::pipe,
                   .stderr_mode = Stdio::pipe};
    if (timed) run.time_limit = 60s;
    auto finished = run_program(std::move(run), {.bytes = bytes});
    ASSERT_TRUE(finished) << finished.error().message();
    EXPECT_TRUE(finished->succeeded());
    EXPECT_FALSE(finished->feed_error);
    EXPECT_TRUE(finished->output == bytes) << "standard output differs";
    EXPECT_TRUE(finished->errors == bytes) << "standard error differs";
  }
}

// From a file the kernel moves the bytes itself; from a pipe it cannot and
// the copy loop takes over. Either way every byte from the source's offset
// on arrives once and in order.
TEST_F(PumpTest, FeedsAFileFromItsOffsetOrAPipe) {
  stand_in("copy", "exec cat");
  const std::string bytes = pattern(300000);
  for (const bool from_file : {true, false}) {
    SCOPED_TRACE(from_file ? "from a file" : "from a pipe");
    std::thread writer;
    int source_fd = -1;
    int pipe_ends[2] = {-1, -1};
    std::string expected = bytes;
    if (from_file) {
      testing::write_text(dir() + "/f", bytes);
      source_fd = ::open((dir() + "/f").c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(source_fd, 0);
      ASSERT_EQ(::lseek(source_fd, 1000, SEEK_SET), 1000);
      expected = bytes.substr(1000);
    } else {
      ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
      source_fd = pipe_ends[0];
      writer = std::thread([&] {
        (void)write_all(pipe_ends[1], bytes);
        ::close(pipe_ends[1]);
      });
    }
    auto finished =
        run_program({.program = "copy", .stdin_mode = Stdio::pipe, .stdout_mode = Stdio::pipe},
                    {.file = source_fd});
    if (writer.joinable()) writer.join();
    ::close(source_fd);
    ASSERT_TRUE(finished) << finished.error().message();
    EXPECT_TRUE(finished->succeeded());
    EXPECT_EQ(finished->output.size(), expected.size());
    EXPECT_TRUE(finished->output == expected) << "the bytes arrived changed";
  }
}

// A child that ends without reading leaves a broken pipe: reported for the
// caller to judge, with the child's own status kept. The program ignores
// SIGPIPE, as this test does meanwhile.
TEST_F(PumpTest, InputLeftUnreadIsAFeedErrorBesideTheStatus) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
  stand_in("deaf", "exit 5");
  const std::string bytes = pattern(1 << 20);
  auto finished = run_program({.program = "deaf", .stdin_mode = Stdio::pipe, .time_limit = 10s},
                              {.bytes = bytes});
  ASSERT_TRUE(finished) << finished.error().message();
  ASSERT_TRUE(finished->feed_error);
  EXPECT_EQ(finished->feed_error->message(), "Broken pipe (os error 32)");
  ASSERT_TRUE(finished->status);
  EXPECT_EQ(finished->status->to_string(), "exit status: 5");
  ::sigaction(SIGPIPE, &previous, nullptr);
}

// A stream beyond the run's bound ends the run at once, whichever stream,
// timed or not; the child goes unfinished, killed with what it left.
TEST_F(PumpTest, StreamBeyondItsBoundEndsTheRunUnfinished) {
  stand_in("chatty-out", "while :; do echo 0123456789; done");
  stand_in("chatty-err", "while :; do echo 0123456789 >&2; done");
  for (const bool timed : {false, true}) {
    for (const auto& [program, stream] : {std::pair{"chatty-out", ChildStream::standard_output},
                                          std::pair{"chatty-err", ChildStream::standard_error}}) {
      SCOPED_TRACE(std::string(program) + (timed ? ", timed" : ", untimed"));
      ProgramRun run{.program = program,
                     .stdout_mode = Stdio::pipe,
                     .stderr_mode = Stdio::pipe,
                     .output_limit = 4096};
      if (timed) run.time_limit = 60s;
      auto finished = run_program(std::move(run));
      ASSERT_TRUE(finished) << finished.error().message();
      EXPECT_FALSE(finished->status);
      EXPECT_FALSE(finished->timed_out());
      ASSERT_TRUE(finished->beyond_bound);
      EXPECT_EQ(*finished->beyond_bound, stream);
    }
  }
}

// A consumer that has had enough stops the run as a bound does; what it was
// handed before is all it sees.
TEST_F(PumpTest, ConsumerThatRefusesMoreEndsTheRun) {
  stand_in("endless", "exec yes lumencrop");
  std::string seen;
  char buffer[100];
  const OutputConsumer consumer{.room = [&] { return std::span<char>(buffer, sizeof buffer); },
                                .took =
                                    [&](std::size_t count) {
                                      seen.append(buffer, count);
                                      return seen.size() < 1000;
                                    }};
  auto finished = run_program({.program = "endless", .stdout_mode = Stdio::pipe, .time_limit = 60s},
                              {}, {}, &consumer);
  ASSERT_TRUE(finished) << finished.error().message();
  ASSERT_TRUE(finished->beyond_bound);
  EXPECT_EQ(*finished->beyond_bound, ChildStream::standard_output);
  EXPECT_TRUE(finished->output.empty());
  EXPECT_GE(seen.size(), 1000u);
  EXPECT_EQ(seen.substr(0, 10), "lumencrop\n");
}

}  // namespace
}  // namespace lumencrop
