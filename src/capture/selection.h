// Turning the capture mode into the rectangle grim captures: asked of the
// user through slurp, or of the compositor.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "capture/mode.h"
#include "error.h"

namespace lumencrop {

// The geometry text "X,Y WxH" (region and output modes pass slurp's answer
// on as it is).
Result<std::string> select_target(Mode mode);

// The windows offered in window mode, one "X,Y WxH" line each: those whose
// workspace is shown on some monitor, in the compositor's order.
std::string window_box_list(const nlohmann::json& monitors, const nlohmann::json& clients);

// A rectangle text as slurp prints it, cut back to the monitor layout and
// given in its canonical form. A text that does not parse fails before the
// monitors are queried.
Result<std::string> clamp_selection(std::string_view text);

}  // namespace lumencrop
