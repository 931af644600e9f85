// The text of one log line, and when it carries colour.
#pragma once

#include <string>
#include <string_view>

#include "base/environment.h"
#include "logging/level.h"

namespace lumencrop {

// "LEVEL target: message\n". With colour the level is coloured and the
// target with its colon dimmed; the visible characters are the same.
std::string format_line(Level level, std::string_view target, std::string_view message,
                        bool colour);

// Colour unless NO_COLOR holds non-empty UTF-8 text. Whether the output is a
// terminal does not matter, so redirected output is coloured too.
bool colour_wanted(const Environment& env);

}  // namespace lumencrop
