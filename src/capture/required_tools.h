// The programs every capture needs, checked before a capture starts.
#pragma once

#include <array>
#include <string_view>

#include "base/environment.h"
#include "base/error.h"

namespace lumencrop {

// In the order they are reported.
inline constexpr std::array<std::string_view, 4> REQUIRED_TOOLS{"grim", "slurp", "wl-copy",
                                                                "hyprctl"};

// Fails with "missing required tools: a, b" naming every one not on PATH.
Status check_required_tools(const Environment& env);

}  // namespace lumencrop
