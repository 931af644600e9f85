// Paths are byte strings: whatever the system gave us, in any encoding.
#pragma once

#include <string>
#include <string_view>

namespace lumencrop {

using Path = std::string;

// `base` then `tail` after one "/" unless `base` is empty or already ends in
// "/"; a `tail` beginning with "/" replaces `base`.
Path join_path(std::string_view base, std::string_view tail);

// The path as shown in messages: invalid UTF-8 replaced by U+FFFD. A child
// is given the path itself, whatever its bytes: that is the file's name.
std::string display_path(std::string_view path);

// The path as an operand of another program: a relative path that begins
// with "-" gets "./" in front, so that no program takes it for an option.
Path operand_path(std::string_view path);

}  // namespace lumencrop
