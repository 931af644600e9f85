// The capture modes, in the order help and error messages list them, each
// with its facts in its row: what it captures, which options refine it, and
// how a run treats it. How its target is chosen is selection.cpp's.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace lumencrop {

enum class Mode { region, window, output, active_window, active_output, all_outputs };

struct ModeInfo {
  Mode mode;
  std::string_view value;  // as typed on the command line
  std::string_view help;
  // Its target is a window: --window-only and window_only apply.
  bool window = false;
  // Its target is a monitor: a recording of it records the monitor whole.
  bool monitor = false;
  // Asked of the compositor before a freeze starts, whose overlay would
  // take the focus.
  bool active = false;
  // The user picks its target: by --menu too, with this prompt.
  std::string_view menu_prompt{};
  // --monitor names its monitor instead of a click.
  bool named_monitor = false;
  // --geometry and --last-region give its rectangle; its rectangle is
  // remembered (remember_region).
  bool rectangle = false;
  // --record records it.
  bool recordable = false;
};

inline constexpr std::array<ModeInfo, 6> MODES{{
    {.mode = Mode::region,
     .value = "region",
     .help = "Select a region interactively",
     .rectangle = true,
     .recordable = true},
    {.mode = Mode::window,
     .value = "window",
     .help = "Click to select a window",
     .window = true,
     .menu_prompt = "Window",
     .recordable = true},
    {.mode = Mode::output,
     .value = "output",
     .help = "Click to select a monitor",
     .monitor = true,
     .menu_prompt = "Monitor",
     .named_monitor = true,
     .recordable = true},
    {.mode = Mode::active_window,
     .value = "active-window",
     .help = "Capture the active window",
     .window = true,
     .active = true,
     .recordable = true},
    {.mode = Mode::active_output,
     .value = "active-output",
     .help = "Capture the active monitor",
     .monitor = true,
     .active = true,
     .recordable = true},
    {.mode = Mode::all_outputs, .value = "all-outputs", .help = "Capture every monitor"},
}};

// The row of `mode`.
const ModeInfo& mode_info(Mode mode);

// The mode typed as exactly `value` (no aliases, no case folding).
std::optional<Mode> mode_from_value(std::string_view value);

}  // namespace lumencrop
