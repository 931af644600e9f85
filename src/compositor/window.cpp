// Decoding windows.
#include "compositor/window.h"

#include <nlohmann/json.hpp>

#include "compositor/hyprctl.h"
#include "compositor/json_values.h"

namespace lumencrop {

namespace {

// Turns hyprctl's window JSON into Window values, and a Window into a Geometry when asked.
// decode_window accepts whatever it is given and leaves absent what is missing or of the wrong
// type; decode_clients applies it to each entry of an array. The queries feed these two from
// hyprctl_json and pass on its error. Missing numbers become an error only in window_rectangle, so
// a window without a position can still be listed.
std::optional<std::string> one_word_stable_id(const nlohmann::json& answer) {
  const auto* found = json_at(answer, {"stableId"});
  if (found == nullptr || !found->is_string()) return std::nullopt;
  std::string id = found->get<std::string>();
  if (id.empty()) return std::nullopt;
  for (const char c : id) {
    // The two comparisons together refuse bytes outside ASCII whatever the sign of char: such a
    // byte is negative where char is signed and fails the first, or lies above '~' where it is
    // unsigned and fails the second. Space, control characters and DEL go too, so "a b" gives no
    // identifier.
    if (c <= ' ' || c > '~') return std::nullopt;
  }
  return id;
}

std::optional<std::string> text_at(const nlohmann::json& answer,
                                   std::initializer_list<JsonStep> path) {
  const auto* found = json_at(answer, path);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

Window decode_window(const nlohmann::json& answer) {
  return Window{.x = integer_at(answer, {"at", 0}),
                .y = integer_at(answer, {"at", 1}),
                .width = integer_at(answer, {"size", 0}),
                .height = integer_at(answer, {"size", 1}),
                .workspace_id = integer_at(answer, {"workspace", "id"}),
                .stable_id = one_word_stable_id(answer),
                .title = text_at(answer, {"title"}),
                .class_name = text_at(answer, {"class"}),
                .workspace_name = text_at(answer, {"workspace", "name"}),
                .focus_history_id = integer_at(answer, {"focusHistoryID"}),
                .mapped = [&] {
                  const auto* mapped = json_at(answer, {"mapped"});
                  // Only a boolean false makes this false; a missing key or a number such as 0
                  // leaves the window mapped. The null test must stay first, as the others follow
                  // the pointer.
                  return mapped == nullptr || !mapped->is_boolean() || mapped->get<bool>();
                }()};
}

std::vector<Window> decode_clients(const nlohmann::json& answer) {
  std::vector<Window> windows;
  if (!answer.is_array()) return windows;
  windows.reserve(answer.size());
  for (const auto& entry : answer) windows.push_back(decode_window(entry));
  return windows;
}

Result<Geometry> window_rectangle(const Window& window) {
  if (!window.x) return fail("missing at[0]");
  if (!window.y) return fail("missing at[1]");
  if (!window.width) return fail("missing size[0]");
  if (!window.height) return fail("missing size[1]");
  // The four tests above make these dereferences valid. They ask only for presence, so a width of
  // 0 is handed on as it is.
  return Geometry{*window.x, *window.y, *window.width, *window.height};
}

Result<Window> query_active_window() {
  auto answer = hyprctl_json("activewindow");
  if (!answer) return fail(answer.error());
  return decode_window(*answer);
}

Result<std::vector<Window>> query_clients() {
  auto answer = hyprctl_json("clients");
  if (!answer) return fail(answer.error());
  return decode_clients(*answer);
}

}  // namespace lumencrop
