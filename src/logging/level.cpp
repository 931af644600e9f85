// Level names in both directions.
#include "logging/level.h"

#include <array>
#include <utility>

namespace lumencrop {

// Each label is five characters wide, with INFO and WARN padded on the left, so that text after it
// lines up.
std::string_view level_label(Level level) {
  switch (level) {
    case Level::trace:
      return "TRACE";
    case Level::debug:
      return "DEBUG";
    case Level::info:
      return " INFO";
    case Level::warn:
      return " WARN";
    case Level::error:
      return "ERROR";
  }
  // Reached only by a value outside the enumerators; it keeps the same width.
  return "?????";
}

namespace {

// Only `a` is lowered, so `b` must already be in lower case, as the names in the table below are.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

}  // namespace

// The whole text must match: "WARN" and "Warn" are read, "warning" and " warn" are not.
std::optional<LevelFilter> parse_level_filter(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, LevelFilter>, 6> names{{
      {"trace", LevelFilter::trace},
      {"debug", LevelFilter::debug},
      {"info", LevelFilter::info},
      {"warn", LevelFilter::warn},
      {"error", LevelFilter::error},
      {"off", LevelFilter::off},
  }};
  for (const auto& [name, threshold] : names) {
    if (equal_ignoring_ascii_case(text, name)) return threshold;
  }
  return std::nullopt;
}

}  // namespace lumencrop
