// Turning the capture mode into the rectangle grim captures: asked of the
// user through slurp, or of the compositor.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "capture/grim_arguments.h"
#include "capture/menu_choice.h"
#include "capture/mode.h"
#include "compositor/geometry.h"
#include "compositor/monitor.h"
#include "compositor/window.h"

namespace lumencrop {

// What the command line asks for beyond the mode.
struct TargetRequest {
  bool window_only = false;              // window modes: the window alone, by its stableId
  std::optional<std::string> monitor{};  // output mode: this monitor, without a click
  std::optional<Geometry> geometry{};    // region mode: this rectangle, without slurp
  std::optional<MenuProgram> menu{};     // window and output modes: chosen here, without slurp
};

// What grim captures: a rectangle (slurp's answer as it printed it in the
// region and output modes), or the chosen window alone.
Result<GrimSource> select_target(Mode mode, const TargetRequest& request);

// The windows offered in window mode, one "X,Y WxH" line each: those whose
// workspace is shown on some monitor, in the compositor's order.
std::string window_box_list(const std::vector<Monitor>& monitors,
                            const std::vector<Window>& clients);

// The same list with each window's stableId as its box's label, so that
// slurp can name the window chosen. Fails when a window offered has none.
Result<std::string> labelled_window_box_list(const std::vector<Monitor>& monitors,
                                             const std::vector<Window>& clients);

// The clients whose workspace is shown on some monitor, in the
// compositor's order.
std::vector<const Window*> shown_clients(const std::vector<Monitor>& monitors,
                                         const std::vector<Window>& clients);

// Why a window cannot be captured alone.
Error no_stable_id();

// `rectangle` cut back to the monitor layout.
Result<Geometry> clamp_to_monitors(const Geometry& rectangle);

// A rectangle text as slurp prints it, cut back to the monitor layout. A
// text that does not parse fails before the monitors are queried.
Result<Geometry> clamp_selection(std::string_view text);

}  // namespace lumencrop
