// How a recording is found to be stopped: a marker file beside the capture
// lock, holding the recording process's id and locked by it for as long as
// it records. A marker nobody holds is stale (its process has ended) and
// means nothing.
#pragma once

#include <chrono>
#include <optional>

#include "base/environment.h"
#include "base/error.h"
#include "base/paths.h"
#include "fs/file_lock.h"

namespace lumencrop {

// "lumencrop-recording" in XDG_RUNTIME_DIR; nothing without an absolute one.
std::optional<Path> recording_marker_path(const Environment& env);

// The marker of this process's recording: removed, and its lock released,
// when it goes.
class RecordingMarker {
 public:
  // Publishes the marker; nothing without a runtime folder.
  static Result<std::optional<RecordingMarker>> publish(const Environment& env);

  RecordingMarker(RecordingMarker&& other) noexcept;
  RecordingMarker& operator=(RecordingMarker&&) = delete;
  RecordingMarker(const RecordingMarker&) = delete;
  RecordingMarker& operator=(const RecordingMarker&) = delete;
  ~RecordingMarker();

 private:
  RecordingMarker(Path path, FileLock lock) : path_(std::move(path)), lock_(std::move(lock)) {}
  Path path_;
  FileLock lock_;
};

// How long a stopper waits for the recording to finish its file: the
// recorder's time to end, a repair and the delivery.
inline constexpr std::chrono::seconds STOP_WAIT{120};

// Sends the recording in progress SIGINT and waits, up to STOP_WAIT, until
// its process has ended: true when one was stopped, false when none records.
// Fails when it does not end in time.
Result<bool> stop_recording_in_progress(const Environment& env);

}  // namespace lumencrop
