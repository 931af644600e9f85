// Finding outside programs on PATH before a capture starts.
#pragma once

#include <array>
#include <string_view>

#include "environment.h"
#include "error.h"

namespace lumencrop {

// The programs every capture needs, in the order they are reported.
inline constexpr std::array<std::string_view, 4> REQUIRED_TOOLS{"grim", "slurp", "wl-copy",
                                                                "hyprctl"};

// Whether `name` names an existing file (of any kind, executable or not) in
// some entry of env's PATH; an empty entry is the current directory.
bool tool_available(std::string_view name, const Environment& env);

// Fails with "missing required tools: a, b" naming every missing one.
Status check_required_tools(const Environment& env);

}  // namespace lumencrop
