// Capture mode names.
#include "cli/mode.h"

namespace lumencrop {

// Translates between modes and their command-line texts by searching MODES; unknown text gives
// nullopt, an unlisted mode an empty view.
std::optional<Mode> mode_from_value(std::string_view value) {
  for (const auto& info : MODES) {
    if (info.value == value) return info.mode;
  }
  return std::nullopt;
}

std::string_view mode_value(Mode mode) {
  for (const auto& info : MODES) {
    if (info.mode == mode) return info.value;
  }
  return {};
}

}  // namespace lumencrop
