// UTF-8 checks and repairs for byte strings that come from outside
// (paths, environment values, child output).
#pragma once

#include <string>
#include <string_view>

namespace lumencrop {

bool is_valid_utf8(std::string_view bytes);

// `bytes` with every invalid sequence replaced by U+FFFD (one replacement per
// maximal invalid subpart, the usual "lossy" decoding).
std::string utf8_lossy(std::string_view bytes);

// `text` with each control character (C0, DEL and C1, the last whether in
// UTF-8 or a lone byte) written as "\xNN" for each of its bytes, but for
// the C0 characters listed in `kept`: what is shown on a terminal cannot
// steer it. Every other byte is kept as it is.
std::string escape_controls(std::string_view text, std::string_view kept = {});

// `text` (valid UTF-8) without leading and trailing characters that have the
// Unicode White_Space property.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace lumencrop
