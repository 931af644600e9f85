// Capture mode names.
#include "capture/mode.h"

#include "base/named_values.h"

namespace lumencrop {

const ModeInfo& mode_info(Mode mode) {
  // Both lookups read MODES, so a new enumerator needs a row there as well.
  return entry_of<&ModeInfo::mode>(MODES, mode);
}

std::optional<Mode> mode_from_value(std::string_view value) {
  return named<&ModeInfo::mode>(MODES, value);
}

}  // namespace lumencrop
