// Paths are byte strings: whatever the system gave us, in any encoding.
#pragma once

#include <string>
#include <string_view>

namespace lumencrop {

using Path = std::string;

// `base` then `tail` after one "/" unless `base` is empty or already ends in
// "/"; a `tail` beginning with "/" replaces `base`.
Path join_path(std::string_view base, std::string_view tail);

// The path as shown in messages: invalid UTF-8 replaced by U+FFFD.
std::string display_path(std::string_view path);

// The path as passed to a child: its UTF-8 text, or "" when it is not UTF-8.
std::string path_argument(std::string_view path);

}  // namespace lumencrop
