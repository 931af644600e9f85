// The test process as a child subreaper.
#include "support/child_subreaper.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace lumencrop::testing {

namespace {

// The children of this process, from the parent field of each process's
// stat record.
std::vector<pid_t> own_children() {
  const pid_t self = ::getpid();
  std::vector<pid_t> children;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Only entries named entirely in digits are processes; this also means stoi below gets nothing
    // but digits.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file_or_empty(it->path().string() + "/stat");
    // The command name in parentheses may itself hold spaces or ")", so the last one counts: in
    // "12 (a) b) S 7" that is the one before the state. A process that has ended meanwhile reads
    // as empty and is skipped.
    const auto paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    // ") S PPID ...": the state, then the parent.
    const auto parent_at = stat.find(' ', paren + 2);
    if (parent_at == std::string::npos) continue;
    // stol stops at the space after the parent's number.
    if (std::stol(stat.substr(parent_at + 1)) == self) children.push_back(std::stoi(name));
  }
  return children;
}

}  // namespace

ChildSubreaper::ChildSubreaper() {
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
    throw std::runtime_error("cannot become a child subreaper");
}

ChildSubreaper::~ChildSubreaper() {
  for (const pid_t pid : own_children()) {
    ::kill(pid, SIGKILL);
    // Waits without a limit, since SIGKILL cannot be ignored; an interrupted wait is repeated.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

std::optional<int> ChildSubreaper::reap(pid_t pid, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    // The status is waitpid's raw value, to be read with WIFEXITED and its kin. The check comes
    // before the deadline, so even a limit of zero makes one attempt.
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace lumencrop::testing
