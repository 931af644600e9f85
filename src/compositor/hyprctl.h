// Compositor queries: `hyprctl -j COMMAND`, answered with one JSON value.
#pragma once

#include <chrono>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace lumencrop {

// Time limit of every query.
inline constexpr std::chrono::nanoseconds QUERY_TIMEOUT{std::chrono::seconds(3)};

// Runs the query under QUERY_TIMEOUT and decodes its standard output. Every
// failure is "running/parsing hyprctl {command}" without a cause.
Result<nlohmann::json> hyprctl_json(std::string_view command);

}  // namespace lumencrop
