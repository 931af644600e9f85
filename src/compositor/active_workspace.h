// The `activeworkspace` answer as a typed value: the id of the workspace
// that has the focus, which names the monitor showing it.
#pragma once

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"

namespace lumencrop {

// The answer's `id`; fails with "no active workspace id" unless it is a
// 64-bit integer.
Result<std::int64_t> decode_active_workspace_id(const nlohmann::json& answer);

// `hyprctl -j activeworkspace`, decoded.
Result<std::int64_t> query_active_workspace_id();

}  // namespace lumencrop
