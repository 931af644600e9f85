// Log line layout with ANSI SGR sequences.
#include "logging/line_format.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace lumencrop {

namespace {

// Builds a log line as plain or ANSI-styled text, and decides from the environment whether styling
// is wanted.
constexpr std::string_view RESET = "\x1b[0m";
constexpr std::string_view DIM = "\x1b[2m";

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::trace:
      return "\x1b[35m";
    case Level::debug:
      return "\x1b[34m";
    case Level::info:
      return "\x1b[32m";
    case Level::warn:
      return "\x1b[33m";
    case Level::error:
      return "\x1b[31m";
  }
  // Reached only by a value outside the enumerators, which gets no colour.
  return "";
}

}  // namespace

std::string format_line(Level level, std::string_view target, std::string_view message,
                        bool colour) {
  if (!colour) return fmt::format("{} {}: {}\n", level_label(level), target, message);
  // RESET after the level keeps its colour out of the dimmed target; the second one returns the
  // message to default style.
  return fmt::format("{}{}{} {}{}:{} {}\n", level_colour(level), level_label(level), RESET, DIM,
                     target, RESET, message);
}

bool colour_wanted(const Environment& env) {
  auto no_color = env.get("NO_COLOR");
  // The unset test comes first because the others dereference the value.
  return !no_color || no_color->empty() || !is_valid_utf8(*no_color);
}

}  // namespace lumencrop
