// Event levels, their printed names, and the level thresholds a filter
// directive names.
#pragma once

#include <optional>
#include <string_view>

namespace lumencrop {

// Ordered from least to most severe.
enum class Level { trace, debug, info, warn, error };

// The least severe level a directive admits; `off` admits nothing.
enum class LevelFilter { trace, debug, info, warn, error, off };

// The five-character name printed at the start of a log line ("TRACE",
// " INFO", ...).
std::string_view level_label(Level level);

// A threshold name ("trace" ... "error", "off") in any letter case.
std::optional<LevelFilter> parse_level_filter(std::string_view text);

inline bool admits(LevelFilter threshold, Level level) {
  return static_cast<int>(level) >= static_cast<int>(threshold);
}

}  // namespace lumencrop
