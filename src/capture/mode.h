// The capture modes, in the order help and error messages list them.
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
};

inline constexpr std::array<ModeInfo, 6> MODES{{
    {Mode::region, "region", "Select a region interactively"},
    {Mode::window, "window", "Click to select a window"},
    {Mode::output, "output", "Click to select a monitor"},
    {Mode::active_window, "active-window", "Capture the active window"},
    {Mode::active_output, "active-output", "Capture the active monitor"},
    {Mode::all_outputs, "all-outputs", "Capture every monitor"},
}};

// The mode typed as exactly `value` (no aliases, no case folding).
std::optional<Mode> mode_from_value(std::string_view value);

}  // namespace lumencrop
