// The notification watcher, from both sides: the run that starts it and
// the watcher's own work.
#include "capture/notification_watcher.h"

#include <sys/prctl.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <utility>

#include "capture/notification_actions.h"
#include "capture/show_in_folder.h"
#include "fs/descriptor_io.h"
#include "process/child.h"
#include "process/run.h"

namespace lumencrop {

namespace {

using Clock = std::chrono::steady_clock;

// Far more than an action's name; a notify-send saying more is not
// answering us.
constexpr std::size_t MAX_ANSWER_BYTES = 4096;

// notify-send's answer: what it printed before closing its output, or
// nothing when the limit came first (it is then killed with its group and
// reaped, as it is on every way out). Fails when it cannot start.
Result<std::optional<std::string>> ask(const WatchRequest& request, Clock::time_point deadline) {
  auto spawned = Child::spawn({.program = "notify-send",
                               .args = request.notify_args,
                               .stdin_mode = Stdio::null,
                               .stdout_mode = Stdio::pipe,
                               .stderr_mode = Stdio::null,
                               .own_process_group = true});
  if (!spawned) return fail(std::move(spawned.error()));
  Child notifier = std::move(*spawned);
  const FileDescriptor output = notifier.take_stdout();
  std::string answer;
  const auto ended = read_until(output.get(), answer, deadline, MAX_ANSWER_BYTES);
  if (!ended || !*ended) return std::optional<std::string>{};
  // Its output closed, notify-send is about to end; the answer is what it
  // said, whatever its status.
  (void)notifier.wait_or_kill(deadline - Clock::now());
  return std::optional<std::string>{std::move(answer)};
}

Status start_for_user(const std::vector<std::string>& command, const Path& file_path) {
  std::vector<std::string> args(command.begin() + 1, command.end());
  args.push_back(file_path);
  return start_detached({.program = command.front(), .args = std::move(args)});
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
      return start_for_user({"xdg-open"}, request->file_path);
    case NotificationAction::show_in_folder:
      return show_in_folder(request->file_path);
    case NotificationAction::edit:
      return start_for_user(request->edit_command, request->file_path);
  }
  return {};
}

}  // namespace lumencrop
