// Screen freeze.
#include "capture/freeze.h"

#include <chrono>

#include <fmt/format.h>

#include "capture/pause.h"
#include "fs/path_search.h"
#include "logging/logger.h"

namespace lumencrop {

namespace {

// hyprpicker needs a moment to grab the screen before a selection starts.
constexpr auto SETTLE_PAUSE = std::chrono::milliseconds(200);

void warn(std::string_view message) {
  log_event(Level::warn, CAPTURE_TARGET, fmt::format("freeze: {}", message));
}

}  // namespace

std::optional<FreezeGuard> start_freeze(const Environment& env) {
  if (!exists_on_path("hyprpicker", env)) {
    warn("hyprpicker not installed");
    return std::nullopt;
  }
  SpawnOptions options;
  options.program = "hyprpicker";
  options.args = {"-r", "-z"};
  options.stdout_mode = Stdio::null;
  options.stderr_mode = Stdio::null;
  auto child = Child::spawn(std::move(options));
  if (!child) {
    warn("spawning hyprpicker");
    return std::nullopt;
  }
  pause_for(SETTLE_PAUSE);
  return FreezeGuard(std::move(*child));
}

}  // namespace lumencrop
