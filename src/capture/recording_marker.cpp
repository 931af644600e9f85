// The recording marker.
#include "capture/recording_marker.h"

#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "directories/directories.h"
#include "fs/file_system.h"
#include "process/stop_signals.h"

namespace lumencrop {

namespace {

// The process id the marker holds, as "PID\n".
std::optional<pid_t> marked_pid(const std::string& text) {
  pid_t pid = 0;
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, pid);
  if (error != std::errc() || pid <= 0 || rest == text.data()) return std::nullopt;
  if (std::string_view(rest, static_cast<std::size_t>(end - rest)) != "\n") return std::nullopt;
  return pid;
}

}  // namespace

std::optional<Path> recording_marker_path(const Environment& env) {
  const auto folder = runtime_dir(env);
  if (!folder) return std::nullopt;
  return join_path(*folder, "lumencrop-recording");
}

Result<std::optional<RecordingMarker>> RecordingMarker::publish(const Environment& env) {
  auto path = recording_marker_path(env);
  if (!path) return std::optional<RecordingMarker>();
  auto lock = publish_locked_file(*path, fmt::format("{}\n", ::getpid()));
  if (!lock) return fail(lock.error().context(fmt::format("creating {}", display_path(*path))));
  return std::optional<RecordingMarker>(RecordingMarker(std::move(*path), std::move(*lock)));
}

RecordingMarker::RecordingMarker(RecordingMarker&& other) noexcept
    : path_(std::exchange(other.path_, Path())), lock_(std::move(other.lock_)) {}

RecordingMarker::~RecordingMarker() {
  // Only the capture lock's holder writes a marker, so the name is still
  // ours; removed while locked, so that nobody finds it unlocked meanwhile.
  if (!path_.empty()) (void)remove_file(path_);
}

Result<bool> stop_recording_in_progress(const Environment& env) {
  const auto path = recording_marker_path(env);
  if (!path) return false;
  auto marked = read_locked_file(*path);
  if (!marked) return fail(marked.error().context(fmt::format("reading {}", display_path(*path))));
  if (!*marked) return false;
  const auto pid = marked_pid(**marked);
  if (!pid) return false;
  auto process = OtherProcess::open(*pid);
  if (!process) return fail(process.error().context("finding the recording process"));
  if (!*process) return false;
  // Still locked after the process was opened: its holder was alive
  // throughout, so the process opened is the one recording.
  auto again = read_locked_file(*path);
  if (!again || !*again || **again != **marked) return false;
  if (auto sent = (*process)->send(SIGINT); !sent)
    return fail(sent.error().context("stopping the recording"));
  auto ended = (*process)->await_end(STOP_WAIT);
  if (!ended) return fail(ended.error().context("waiting for the recording to end"));
  if (!*ended)
    return fail(
        fmt::format("the recording (process {}) did not end within {} s", *pid, STOP_WAIT.count()));
  return true;
}

}  // namespace lumencrop
