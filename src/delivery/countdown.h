// The delay counted down in one notification, replaced in place each
// second and closed before the shot is taken.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumencrop {

// The shortest delay worth counting down: a shorter one is over before a
// notification could say anything.
inline constexpr std::chrono::seconds SHORTEST_COUNTDOWN{2};

// Closed this long before the shot, so that the compositor has taken it off
// the screen (a fade included) when grim starts.
inline constexpr std::chrono::milliseconds CLOSE_AHEAD{500};

// notify-send's arguments for the count of `seconds` left: the first of a
// countdown (no `replaces`) asks for its id, the later ones replace it, and
// `wait` keeps one running until the notification closes.
std::vector<std::string> countdown_args(std::int64_t seconds, std::optional<std::uint64_t> replaces,
                                        bool wait, std::chrono::milliseconds expiry);

// The id notify-send printed for --print-id; nothing for anything else.
std::optional<std::uint64_t> printed_id(const std::string& output);

// Returns once `delay` has passed on the monotonic clock, the notification
// shown, replaced and closed on the way. A notify-send missing, failing or
// slow costs the countdown its notification, never its time: each one runs
// at most until the next step is due.
void count_down(std::chrono::nanoseconds delay);

}  // namespace lumencrop
