// Capture mode names.
#include "capture/mode.h"

namespace lumencrop {

std::optional<Mode> mode_from_value(std::string_view value) {
  for (const auto& info : MODES) {
    if (info.value == value) return info.mode;
  }
  return std::nullopt;
}

}  // namespace lumencrop
