// Notifications.
#include "capture/notification.h"

#include <fmt/format.h>

#include "fs/file_system.h"
#include "logging/logger.h"
#include "process/child.h"

namespace lumencrop {

std::vector<std::string> notification_args(CaptureOutcome outcome, std::uint32_t timeout_ms,
                                           const Path& file_path) {
  // Any outcome other than saved gets the clipboard text, and file_path then plays no part in the
  // body.
  std::string body = outcome.kind == CaptureOutcome::Kind::saved
                         ? fmt::format("Saved to <i>{}</i>", display_path(file_path))
                         : "Copied to clipboard";
  std::vector<std::string> args{"Screenshot", std::move(body), "-t", std::to_string(timeout_ms),
                                "-a",         "lumencrop"};
  // The icon depends on the file being there, not on the outcome, since a path is passed in for a
  // clipboard-only shot too.
  if (path_exists(file_path)) {
    args.emplace_back("-i");
    args.push_back(path_argument(file_path));
  }
  return args;
}

void send_notification(CaptureOutcome outcome, std::uint32_t timeout_ms, const Path& file_path) {
  SpawnOptions options;
  options.program = "notify-send";
  options.args = notification_args(outcome, timeout_ms, file_path);
  auto child = Child::spawn(std::move(options));
  if (!child) {
    log_event(Level::warn, CAPTURE_TARGET, fmt::format("notify-send: {}", child.error().message()));
    return;
  }
  // Blocks until notify-send has ended. Only a failed wait is logged; a nonzero exit status passes
  // without a word, and neither reaches the caller, so a notification cannot fail the capture.
  if (auto status = child->wait(); !status) {
    log_event(Level::warn, CAPTURE_TARGET,
              fmt::format("notify-send: {}", status.error().message()));
  }
}

}  // namespace lumencrop
