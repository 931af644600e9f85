// Notifications.
#include "delivery/notification.h"

#include <chrono>

#include <fmt/format.h>

#include "delivery/notification_actions.h"
#include "delivery/notification_watcher.h"
#include "delivery/watch_request.h"
#include "fs/file_system.h"
#include "logging/logger.h"
#include "process/run.h"

namespace lumencrop {

namespace {

// A notification server that never answers must not hold the run (and a
// frozen screen) for the minute and more notify-send itself would wait.
constexpr std::chrono::seconds NOTIFY_LIMIT{3};

// The body is markup: a file name's own "&", "<" and ">" are text.
std::string escape_markup(std::string_view text) {
  std::string out;
  // A lower bound only: each escaped character makes the text longer, and the string then grows by
  // itself.
  out.reserve(text.size());
  // One pass over the input, so the "&" that an escape brings in is never escaped a second time:
  // "a&b" becomes "a&amp;b".
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> notification_args(const CaptureOutcome& outcome, std::uint32_t timeout_ms,
                                           const Path& file_path) {
  const bool recorded = outcome.kind == CaptureOutcome::Kind::recorded;
  std::string body =
      outcome.kind == CaptureOutcome::Kind::copied_only
          ? "Copied to clipboard"
          : fmt::format("Saved to <i>{}</i>", escape_markup(display_path(file_path)));
  std::vector<std::string> args{recorded ? "Recording saved" : "Screenshot",
                                std::move(body),
                                "-t",
                                std::to_string(timeout_ms),
                                "-a",
                                "lumencrop"};
  // A video is no icon a notification server can draw.
  if (!recorded && path_exists(file_path)) {
    args.emplace_back("-i");
    args.push_back(file_path);
  }
  return args;
}

namespace {

// Waits for notify-send, for NOTIFY_LIMIT at most, and turns trouble into a warning. An error
// means that it could not be run, a missing status that the limit came first. An exit status is
// not looked at, so a notify-send that ends with a failure of its own leaves no warning here.
void notify(std::vector<std::string> args) {
  auto run =
      run_program({.program = "notify-send", .args = std::move(args), .time_limit = NOTIFY_LIMIT});
  if (!run) {
    log_event(Level::warn, CAPTURE_TARGET, fmt::format("notify-send: {}", run.error().message()));
  } else if (!run->status) {
    log_event(Level::warn, CAPTURE_TARGET,
              fmt::format("notify-send: no answer within {} s", NOTIFY_LIMIT.count()));
  }
}

}  // namespace

void send_notification(const CaptureOutcome& outcome, std::uint32_t timeout_ms,
                       const Path& file_path) {
  notify(notification_args(outcome, timeout_ms, file_path));
}

std::vector<std::string> text_notification_args(std::string_view title, std::string_view text,
                                                std::uint32_t timeout_ms) {
  const std::string_view first_line = text.substr(0, text.find('\n'));
  // The text is what the shot showed, anything at all: after "--" even one
  // that reads "--version" is the body.
  return {"-t",
          std::to_string(timeout_ms),
          "-a",
          "lumencrop",
          "--",
          std::string(title),
          escape_markup(first_line)};
}

void send_text_notification(std::string_view title, std::string_view text,
                            std::uint32_t timeout_ms) {
  notify(text_notification_args(title, text, timeout_ms));
}

void send_notification_with_actions(const CaptureOutcome& outcome, std::uint32_t timeout_ms,
                                    const Path& file_path,
                                    const std::vector<std::string>& edit_command) {
  // The limit follows from the notification's own timeout: 5000 ms gives 15000 ms with the grace
  // added, and 0 gives one hour.
  WatchRequest request{.limit = watch_limit(timeout_ms),
                       .file_path = file_path,
                       .edit_command = edit_command,
                       .notify_args = notification_args(outcome, timeout_ms, file_path)};
  // Whether Edit is offered depends on `edit_command` being non-empty, the same test the watcher
  // makes when it reads the answer; the two have to agree, or a click on Edit would be ignored.
  const auto actions = notification_action_args(!edit_command.empty());
  request.notify_args.insert(request.notify_args.end(), actions.begin(), actions.end());
  // Only a failure to start is seen here. The watcher is not waited for, so what goes wrong in it
  // later does not reach this log call.
  if (auto started = start_notification_watcher(request); !started) {
    log_event(Level::warn, CAPTURE_TARGET,
              fmt::format("notification watcher: {}", started.error().message()));
  }
}

}  // namespace lumencrop
