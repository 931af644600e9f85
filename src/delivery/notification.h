// Telling the user where the screenshot went, through notify-send.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/paths.h"
#include "delivery/capture_outcome.h"

namespace lumencrop {

// notify-send's arguments: summary and body first, then the options; the
// icon only when something exists at `file_path`.
std::vector<std::string> notification_args(const CaptureOutcome& outcome, std::uint32_t timeout_ms,
                                           const Path& file_path);

// Never fails the run: a notify-send that cannot start, or that has not
// ended 3 s after its start (it is then killed), is a warning.
void send_notification(const CaptureOutcome& outcome, std::uint32_t timeout_ms,
                       const Path& file_path);

// notify-send's arguments for text read from a shot: the options, "--",
// then `title` and the text's first line as the body (its markup characters
// as text).
std::vector<std::string> text_notification_args(std::string_view title, std::string_view text,
                                                std::uint32_t timeout_ms);

// As send_notification, for text read from a shot.
void send_text_notification(std::string_view title, std::string_view text,
                            std::uint32_t timeout_ms);

// The saved shot's notification with actions (open, show in folder, and
// edit when `edit_command` is not empty): handed to the notification
// watcher, which waits for the user's choice so that the run does not.
// Never fails the run: a watcher that cannot start is a warning.
void send_notification_with_actions(const CaptureOutcome& outcome, std::uint32_t timeout_ms,
                                    const Path& file_path,
                                    const std::vector<std::string>& edit_command);

}  // namespace lumencrop
