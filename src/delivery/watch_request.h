// What the notification watcher is told by the run that starts it: the
// notification to send, the file its actions are about, and how long it
// may wait. It travels as the watcher's arguments.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/paths.h"

namespace lumencrop {

struct WatchRequest {
  std::chrono::milliseconds limit{};        // from the watcher's start to its end at the latest
  Path file_path;                           // the saved shot, as --edit would be given it
  std::vector<std::string> edit_command{};  // empty: no editor
  std::vector<std::string> notify_args{};   // notify-send's arguments, actions included

  friend bool operator==(const WatchRequest&, const WatchRequest&) = default;
};

// Past the notification's own timeout, the server gets this long to close
// it before the watcher gives up on it.
inline constexpr std::chrono::seconds WATCH_GRACE{10};
// A notification that never expires (timeout 0) is watched this long.
inline constexpr std::chrono::hours WATCH_LIMIT_NEVER_EXPIRES{1};

// The watcher's limit for a notification shown `notif_timeout_ms`.
std::chrono::milliseconds watch_limit(std::uint32_t notif_timeout_ms);

// The request as the watcher's arguments (after argv[0]): the limit in
// milliseconds, the path, the editor's word count and words, then
// notify-send's arguments.
std::vector<std::string> watch_arguments(const WatchRequest& request);

// The request back from those arguments; nothing when they are not such.
std::optional<WatchRequest> parse_watch_arguments(const std::vector<std::string>& args);

}  // namespace lumencrop
