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

// `text` (valid UTF-8) without leading and trailing characters that have the
// Unicode White_Space property.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace lumencrop
