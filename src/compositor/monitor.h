// The `monitors` answer as typed values: where each monitor sits, its size
// in pixels and what it shows. Every field has one reading rule, here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"

namespace lumencrop {

struct Monitor {
  std::optional<std::string> name{};  // the compositor's name; absent unless a string
  std::int64_t x = 0;                 // logical left edge; 0 unless a 64-bit integer
  std::int64_t y = 0;                 // logical top edge; 0 unless a 64-bit integer
  // Pixels before scale and transform; absent unless a number. Whoever
  // measures decides what a monitor without them means.
  std::optional<double> pixel_width{};
  std::optional<double> pixel_height{};
  double scale = 1.0;          // logical = pixels / scale; 1 unless a number
  std::int64_t transform = 0;  // odd values turn by a quarter; 0 unless an integer
  std::optional<std::int64_t> active_workspace_id{};  // activeWorkspace.id, an integer
  std::optional<std::string> description{};           // make and model; absent unless a string
  bool focused = false;                               // true only where the answer says so

  friend bool operator==(const Monitor&, const Monitor&) = default;
};

// Every entry of a `monitors` answer, in its order; an entry that is no
// object has every field absent. Fails with "monitors not an array" for any
// other answer.
Result<std::vector<Monitor>> decode_monitors(const nlohmann::json& answer);

// `hyprctl -j monitors`, decoded.
Result<std::vector<Monitor>> query_monitors();

// The same, with an answer that is no array read as no monitors: for the
// selections that look for something among them (the windows shown, the
// monitor showing a workspace) and tell the user what they did not find.
Result<std::vector<Monitor>> query_monitors_or_none();

}  // namespace lumencrop
