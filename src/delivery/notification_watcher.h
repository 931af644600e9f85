// The notification watcher: a process of its own, started by a run that
// offers actions on its notification, that sends the notification, waits
// for the user's choice and carries it out, so that the run itself can end
// at once. It is this program again, started under another name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "delivery/watch_request.h"

namespace lumencrop {

// The argv[0] that makes the program the watcher rather than a capture.
inline constexpr std::string_view WATCHER_NAME = "lumencrop-notification-watcher";

// Starts the watcher for `request` and lets it go: in a session of its
// own, its standard streams on the null device, with no descriptor of ours
// (not the capture lock, not the caller's pipes) and no parent-death
// signal. Fails when it cannot start.
Status start_notification_watcher(const WatchRequest& request);

// The watcher's whole life, given its arguments after argv[0]: sends the
// notification with notify-send and waits for its answer, at most the
// request's limit (then notify-send is killed and reaped), and starts what
// the chosen action asks for, let go. Fails, saying nothing, when the
// arguments are not a request or notify-send or the action's program
// cannot start.
Status run_notification_watcher(const std::vector<std::string>& args);

}  // namespace lumencrop
