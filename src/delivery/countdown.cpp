// The countdown notification.
#include "delivery/countdown.h"

#include <signal.h>

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "logging/logger.h"
#include "process/child.h"
#include "process/run.h"

namespace lumencrop {

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for the next replacement to come first; short enough that a
// notification whose closing went wrong is soon gone.
constexpr std::chrono::milliseconds EXPIRY{1500};

void warn(std::string_view message) {
  log_event(Level::warn, CAPTURE_TARGET, fmt::format("countdown: {}", message));
}

void sleep_until(Clock::time_point when) {
  // sleep_until resumes after interruptions until the time has come.
  while (Clock::now() < when) std::this_thread::sleep_until(when);
}

std::chrono::nanoseconds until(Clock::time_point when) {
  return std::max(std::chrono::nanoseconds::zero(), when - Clock::now());
}

// One notify-send, ended at `by` at the latest; its printed output.
std::optional<std::string> notify_by(std::vector<std::string> args, Clock::time_point by) {
  auto run = run_program({.program = "notify-send",
                          .args = std::move(args),
                          .stdin_mode = Stdio::null,
                          .stdout_mode = Stdio::pipe,
                          .stderr_mode = Stdio::null,
                          .time_limit = until(by)});
  if (!run) {
    warn(run.error().message());
    return std::nullopt;
  }
  if (!run->status) {
    warn("notify-send did not answer in time");
    return std::nullopt;
  }
  return std::move(run->output);
}

}  // namespace

std::vector<std::string> countdown_args(std::int64_t seconds, std::optional<std::uint64_t> replaces,
                                        bool wait, std::chrono::milliseconds expiry) {
  std::vector<std::string> args{fmt::format("Screenshot in {} s", seconds), "-a", "lumencrop", "-t",
                                std::to_string(expiry.count()),
                                // A countdown has no place in the server's history.
                                "--transient"};
  if (replaces) {
    args.emplace_back("--replace-id");
    args.push_back(std::to_string(*replaces));
  } else {
    args.emplace_back("--print-id");
  }
  if (wait) args.emplace_back("--wait");
  return args;
}

std::optional<std::uint64_t> printed_id(const std::string& output) {
  std::string_view text = output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t id = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // 0 asks the server for a new notification: no id of one shown.
  if (id == 0) return std::nullopt;
  return id;
}

void count_down(std::chrono::nanoseconds delay) {
  const auto start = Clock::now();
  const auto shot = start + delay;
  const auto close_at = shot - CLOSE_AHEAD;
  // The count shown at each step: whole seconds left, rounded up.
  std::int64_t left = std::chrono::ceil<std::chrono::seconds>(delay).count();
  const auto due = [&](std::int64_t seconds) { return shot - std::chrono::seconds(seconds); };
  // The step after the one showing `seconds`.
  const auto next_step = [&](std::int64_t seconds) {
    return seconds > 1 ? std::min(due(seconds - 1), close_at) : close_at;
  };
  const auto expiry = [&](std::int64_t seconds) { return seconds > 1 ? EXPIRY : CLOSE_AHEAD; };

  std::optional<std::uint64_t> id;
  if (auto printed =
          notify_by(countdown_args(left, std::nullopt, false, expiry(left)), next_step(left))) {
    id = printed_id(*printed);
    if (!id) warn("notify-send printed no notification id");
  }

  // The first replacement stays running until the notification closes:
  // interrupted, notify-send closes it, where it has no option to.
  std::optional<Child> closer;
  for (--left; id && left >= 1; --left) {
    sleep_until(due(left));
    if (Clock::now() >= close_at) break;
    const auto args = countdown_args(left, id, !closer, expiry(left));
    if (closer) {
      notify_by(args, next_step(left));
      continue;
    }
    auto started = Child::spawn({.program = "notify-send",
                                 .args = args,
                                 .stdin_mode = Stdio::null,
                                 .stdout_mode = Stdio::null,
                                 .stderr_mode = Stdio::null});
    if (!started) {
      warn(started.error().message());
      break;
    }
    closer = std::move(*started);
  }

  if (closer) {
    sleep_until(close_at);
    // Not yet reaped, so the pid is still this child's.
    ::kill(closer->pid(), SIGINT);
    if (auto ended = closer->wait_or_kill(until(shot)); ended && !*ended)
      warn("notify-send did not close the countdown in time");
  }
  sleep_until(shot);
}

}  // namespace lumencrop
