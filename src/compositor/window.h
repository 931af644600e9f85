// Windows as typed values, from the `clients` and `activewindow` answers:
// where each one is, on which workspace, and the identifier grim can
// capture it alone by. Every field has one reading rule, here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "compositor/geometry.h"

namespace lumencrop {

// Each number is absent unless the answer holds a 64-bit integer there, each
// text unless it holds a string.
struct Window {
  std::optional<std::int64_t> x{};             // at[0], logical
  std::optional<std::int64_t> y{};             // at[1]
  std::optional<std::int64_t> width{};         // size[0]
  std::optional<std::int64_t> height{};        // size[1]
  std::optional<std::int64_t> workspace_id{};  // workspace.id; special workspaces have none
  // stableId, only when it can travel as one word of slurp's box list and
  // one argument of grim's: non-empty printable ASCII without spaces.
  std::optional<std::string> stable_id{};
  // What a menu names the window by, as the answer has them (outside text:
  // anything may be in them).
  std::optional<std::string> title{};           // title
  std::optional<std::string> class_name{};      // class
  std::optional<std::string> workspace_name{};  // workspace.name
  // focusHistoryID: 0 for the window focused last, counting up from there.
  std::optional<std::int64_t> focus_history_id{};
  bool mapped = true;  // false only where the answer says so

  friend bool operator==(const Window&, const Window&) = default;
};

// One window object; anything else is a window with every field absent
// (the answer when no window has the focus is an empty object).
Window decode_window(const nlohmann::json& answer);

// Every entry of a `clients` answer, in its order; any other answer lists
// no window.
std::vector<Window> decode_clients(const nlohmann::json& answer);

// The window's rectangle; fails with "missing at[0]", "missing at[1]",
// "missing size[0]" or "missing size[1]", the first absent in that order.
Result<Geometry> window_rectangle(const Window& window);

// `hyprctl -j activewindow` and `hyprctl -j clients`, decoded.
Result<Window> query_active_window();
Result<std::vector<Window>> query_clients();

}  // namespace lumencrop
