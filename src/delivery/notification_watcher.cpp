// The notification watcher, from both sides: the run that starts it and
// the watcher's own work.
#include "delivery/notification_watcher.h"

#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "delivery/notification_actions.h"
#include "delivery/open_with.h"
#include "delivery/show_in_folder.h"
#include "process/run.h"

namespace lumencrop {

namespace {

using Clock = std::chrono::steady_clock;

// notify-send's answer: what it printed, or nothing when the limit came
// first (it is then killed with its group and reaped). Fails when it cannot
// start.
Result<std::optional<std::string>> ask(const WatchRequest& request, Clock::time_point deadline) {
  auto asked =
      run_program({.program = "notify-send",
                   .args = request.notify_args,
                   .stdin_mode = Stdio::null,
                   .stdout_mode = Stdio::pipe,
                   .stderr_mode = Stdio::null,
                   .own_process_group = true,
                   .time_limit = std::max(Clock::duration::zero(), deadline - Clock::now())});
  if (!asked) return fail(std::move(asked.error()));
  // Ended in time, the answer is what it said, whatever its status.
  if (!asked->status) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(asked->output)};
}

}  // namespace

Status start_notification_watcher(const WatchRequest& request) {
  // The running program's own file, even if it has been replaced on disk
  // since the run started.
  return start_detached({.program = "/proc/self/exe",
                         .args = watch_arguments(request),
                         .arg0 = std::string(WATCHER_NAME)});
}

Status run_notification_watcher(const std::vector<std::string>& args) {
  const auto started = Clock::now();
  // Started as /proc/self/exe, the process would be listed as "exe".
  ::prctl(PR_SET_NAME, "lumencrop-watch");
  const auto request = parse_watch_arguments(args);
  if (!request) return fail("not a notification watcher's arguments");
  const auto answer = ask(*request, started + request->limit);
  if (!answer) return fail(answer.error());
  if (!answer->has_value()) return {};
  const bool has_editor = !request->edit_command.empty();
  const auto action = action_from_answer(**answer, has_editor);
  if (!action) return {};
  switch (*action) {
    case NotificationAction::open:
      return open_with({"xdg-open"}, request->file_path);
    case NotificationAction::show_in_folder:
      return show_in_folder(request->file_path);
    case NotificationAction::edit:
      return open_with(request->edit_command, request->file_path);
  }
  return {};
}

}  // namespace lumencrop
