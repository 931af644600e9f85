// A number of seconds typed on the command line, such as "2" or "0.25".
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace lumencrop {

// `text` as a duration when it is a plain decimal number (digits, then
// optionally a point and at least one more digit) from 0 to `most` seconds.
// No sign, exponent, space or other notation is taken. Digits past the
// nanoseconds are dropped.
std::optional<std::chrono::nanoseconds> parse_seconds(std::string_view text,
                                                      std::chrono::seconds most);

}  // namespace lumencrop
