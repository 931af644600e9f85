// Screen freeze.
#include "capture/freeze.h"

#include <algorithm>

#include <fmt/format.h>

#include "capture/pause.h"
#include "compositor/layers.h"
#include "fs/path_search.h"
#include "logging/logger.h"

namespace lumencrop {

namespace {

using std::chrono::steady_clock;

// Where the compositor cannot tell when hyprpicker's overlay is up, a pause
// long enough for it on most machines.
constexpr auto SETTLE_PAUSE = std::chrono::milliseconds(200);
// Between two looks at the layers: short against the selection's start,
// long against one query.
constexpr auto LOOK_INTERVAL = std::chrono::milliseconds(15);
constexpr std::string_view PICKER_NAMESPACE = "hyprpicker";

void warn(std::string_view message) {
  log_event(Level::warn, CAPTURE_TARGET, fmt::format("freeze: {}", message));
}

enum class Shown { everywhere, not_yet, unknown };

// One look at the compositor's layers.
Shown picker_shown() {
  const auto monitors = query_layers();
  if (!monitors) {
    log_event(Level::debug, CAPTURE_TARGET,
              fmt::format("freeze: {}, pausing {} ms instead", monitors.error().message(),
                          SETTLE_PAUSE.count()));
    return Shown::unknown;
  }
  return shown_on_every_monitor(*monitors, PICKER_NAMESPACE) ? Shown::everywhere : Shown::not_yet;
}

}  // namespace

std::optional<FreezeGuard> start_freeze(const Environment& env, std::chrono::milliseconds timeout) {
  // Looked up once: what is found is what runs.
  ProgramSearch hyprpicker = search_path("hyprpicker", env);
  if (!hyprpicker.seen) {
    warn("hyprpicker not installed");
    return std::nullopt;
  }
  if (hyprpicker.path.empty()) {
    warn("spawning hyprpicker");
    return std::nullopt;
  }
  auto child = Child::spawn({.program = "hyprpicker",
                             .path = std::move(hyprpicker.path),
                             .args = {"-r", "-z"},
                             .stdout_mode = Stdio::null,
                             .stderr_mode = Stdio::null,
                             // A hyprpicker that is a wrapper leaves the
                             // overlay to a child of its own: ending the
                             // group ends the freeze whoever holds it.
                             .own_process_group = true});
  if (!child) {
    warn("spawning hyprpicker");
    return std::nullopt;
  }
  // A selection started before the frozen overlay is on every monitor is
  // made on the live screen, and hyprpicker's late overlay would cover it
  // and take the user's click; so the selection waits for the overlay,
  // however long it takes, up to `timeout`.
  const auto deadline = steady_clock::now() + timeout;
  for (;;) {
    const auto looked = steady_clock::now();
    switch (picker_shown()) {
      case Shown::everywhere:
        return FreezeGuard(std::move(*child));
      case Shown::unknown:
        pause_for(SETTLE_PAUSE);
        return FreezeGuard(std::move(*child));
      case Shown::not_yet:
        break;
    }
    const auto until = std::min(looked + LOOK_INTERVAL, deadline);
    // Returns at once when hyprpicker has ended, however long is left.
    auto ended = child->wait_for(std::max(until - steady_clock::now(), steady_clock::duration(0)));
    if (!ended) {
      warn("waiting for hyprpicker");
      return std::nullopt;
    }
    if (*ended) {
      warn(fmt::format("hyprpicker exited with {}", (*ended)->to_string()));
      return std::nullopt;
    }
    if (steady_clock::now() >= deadline) {
      // The child's owner kills and reaps it on the way out.
      warn(fmt::format("hyprpicker showed no layer within {} ms", timeout.count()));
      return std::nullopt;
    }
  }
}

}  // namespace lumencrop
