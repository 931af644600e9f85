// The one read loop and the write loop: whole buffers through pipes that
// hand them over in pieces, interrupted calls, and a descriptor that
// accepts nothing.
#include "fs/descriptor_io.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace lumencrop {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Bytes of every value, NUL included, in a pattern that repeats neither at
// the 64 KiB of a pipe nor at the read loop's buffer size.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return bytes;
}

// A pipe whose ends close with the object.
struct Pipe {
  Pipe() {
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int read_end() const { return fds[0]; }
  int write_end() const { return fds[1]; }
  void close_read() {
    if (fds[0] >= 0) ::close(std::exchange(fds[0], -1));
  }
  void close_write() {
    if (fds[1] >= 0) ::close(std::exchange(fds[1], -1));
  }
  int fds[2] = {-1, -1};
};

std::atomic<int> interruptions{0};
void count_interruption(int) {
  interruptions.fetch_add(1);
}

// A thread's scheduler state from /proc: 'S' while it sleeps in a call.
char thread_state(pid_t tid) {
  const std::string stat =
      testing::read_file_or_empty("/proc/self/task/" + std::to_string(tid) + "/stat");
  const auto paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

// Interrupts a thread's blocking reads or writes with SIGUSR1, whose
// handler is installed without SA_RESTART so that the calls return early:
// with what they moved so far, or with EINTR when they moved nothing.
class Interrupter {
 public:
  Interrupter() {
    struct sigaction action {};
    action.sa_handler = count_interruption;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, &previous_);
    interruptions = 0;
  }
  ~Interrupter() { ::sigaction(SIGUSR1, &previous_, nullptr); }
  Interrupter(const Interrupter&) = delete;
  Interrupter& operator=(const Interrupter&) = delete;

  // Waits until `tid` sleeps (in the call under test: it makes no other),
  // then interrupts it and waits until its handler has run and it sleeps
  // again, in the retried call. False when it has `finished` instead (given
  // up, or done with less than it had to move) or that does not happen in
  // 10 s.
  bool interrupt_blocked(pid_t tid, pthread_t thread, const std::atomic<bool>& finished) {
    const auto asleep = [&] { return !finished.load() && thread_state(tid) == 'S'; };
    if (!until(asleep, finished)) return false;
    const int before = interruptions.load();
    ::pthread_kill(thread, SIGUSR1);
    return until([&] { return interruptions.load() > before && asleep(); }, finished);
  }

 private:
  template <class Predicate>
  static bool until(Predicate done, const std::atomic<bool>& finished) {
    const auto deadline = Clock::now() + 10s;
    while (!done()) {
      if (finished.load() || Clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  struct sigaction previous_ {};
};

// The writer fills the pipe and sleeps in write(). The first interruption
// comes after bytes went through: write() returns short. The second comes
// while the pipe is still full: write() fails with EINTR. Both must be
// carried on from, with not a byte lost or sent twice.
TEST(WriteAllTest, CarriesOnAfterAShortWriteAndAnInterruptedOne) {
  Pipe pipe;
  const std::string bytes = pattern(300000);
  Interrupter interrupter;
  std::atomic<pid_t> writer_tid{0};
  std::atomic<bool> finished{false};
  Status written;
  std::thread writer([&] {
    writer_tid = ::gettid();
    written = write_all(pipe.write_end(), bytes);
    finished = true;
  });
  while (writer_tid.load() == 0) std::this_thread::yield();
  const auto handle = writer.native_handle();
  const bool interrupted = interrupter.interrupt_blocked(writer_tid, handle, finished) &&
                           interrupter.interrupt_blocked(writer_tid, handle, finished);
  Result<std::string> received;
  std::thread reader([&] { received = read_all(pipe.read_end()); });
  writer.join();
  pipe.close_write();
  reader.join();
  ASSERT_TRUE(interrupted) << "the writer did not write on after an interruption";
  EXPECT_EQ(interruptions.load(), 2);
  ASSERT_TRUE(written) << written.error().message();
  ASSERT_TRUE(received) << received.error().message();
  EXPECT_EQ(received->size(), bytes.size());
  EXPECT_TRUE(*received == bytes) << "the bytes arrived changed";
}

TEST(WriteAllTest, FailureNamesTheSystemsReason) {
  Pipe pipe;
  const Status written = write_all(pipe.read_end(), "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "Bad file descriptor (os error 9)");
}

// A write() that returns 0 for a non-empty buffer would be retried forever.
// A seccomp filter makes every write() to one descriptor do just that, in a
// child process of its own (the filter cannot be lifted), which reports by
// its exit status and is killed if it spins.
TEST(WriteAllTest, DescriptorThatAcceptsNothingIsAnErrorNotALoop) {
  Pipe pipe;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = pipe.write_end();
    struct sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_write, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(fd), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0),  // "0 bytes written"
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program {
      static_cast<unsigned short>(sizeof code / sizeof code[0]), code
    };
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      ::_exit(3);
    const Status written = write_all(fd, "abc");
    ::_exit(written ? 1 : written.error().message() == "Input/output error (os error 5)" ? 0 : 2);
  }
  int status = 0;
  const auto deadline = Clock::now() + 10s;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "write_all kept retrying a write that accepts nothing";
    }
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "seccomp filters cannot be installed here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: it succeeded, 2: another error";
}

// The reader sleeps in read() on an empty pipe and is interrupted: read()
// fails with EINTR, and the loop reads on, in 64 KiB pieces, to the end.
TEST(ReadAllTest, CarriesOnAfterAnInterruptedRead) {
  Pipe pipe;
  const std::string bytes = pattern(200000);
  Interrupter interrupter;
  std::atomic<pid_t> reader_tid{0};
  std::atomic<bool> finished{false};
  Result<std::string> received;
  std::thread reader([&] {
    reader_tid = ::gettid();
    received = read_all(pipe.read_end());
    finished = true;
  });
  while (reader_tid.load() == 0) std::this_thread::yield();
  const bool interrupted =
      interrupter.interrupt_blocked(reader_tid, reader.native_handle(), finished);
  // Into a pipe nobody reads any more the write would never end.
  const Status written = interrupted ? write_all(pipe.write_end(), bytes) : Status{};
  pipe.close_write();
  reader.join();
  ASSERT_TRUE(interrupted) << "the reader did not read on after the interruption";
  ASSERT_TRUE(written) << written.error().message();
  ASSERT_TRUE(received) << received.error().message();
  EXPECT_EQ(received->size(), bytes.size());
  EXPECT_TRUE(*received == bytes) << "the bytes read differ";
}

// A child given the same open file may be writing at the shared offset.
TEST(ReadFromStartTest, ReadsTheWholeFileAndLeavesTheOffsetAlone) {
  testing::TempDir dir;
  const std::string bytes = pattern(200000);
  testing::write_file(dir / "f", bytes);
  const int fd = ::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 1000, SEEK_SET), 1000);
  const auto read = read_from_start(fd);
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 1000);
  ::close(fd);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->size(), bytes.size());
  EXPECT_TRUE(*read == bytes) << "the bytes read differ";
}

}  // namespace
}  // namespace lumencrop
