// Decoding the monitors answer.
#include "compositor/monitor.h"

#include <nlohmann/json.hpp>

#include "compositor/hyprctl.h"
#include "compositor/json_values.h"

namespace lumencrop {

namespace {

// Turns hyprctl's monitors JSON into Monitor values. Both queries fetch the answer through
// hyprctl_json, pass on its error if it fails, and otherwise leave the array to decode_monitors,
// which runs decode_monitor on each entry. A field that is missing or of the wrong type fails
// nothing: it stays absent or takes its default. The queries part ways only over an answer that is
// no array.
Monitor decode_monitor(const nlohmann::json& entry) {
  Monitor monitor;
  // The type is tested before get, which throws in nlohmann's library when the value is no string;
  // a numeric name is simply left absent.
  if (const auto* name = json_at(entry, {"name"}); name != nullptr && name->is_string())
    monitor.name = name->get<std::string>();
  monitor.x = integer_at(entry, {"x"}).value_or(0);
  monitor.y = integer_at(entry, {"y"}).value_or(0);
  monitor.pixel_width = number_at(entry, {"width"});
  monitor.pixel_height = number_at(entry, {"height"});
  monitor.scale = number_at(entry, {"scale"}).value_or(1.0);
  monitor.transform = integer_at(entry, {"transform"}).value_or(0);
  monitor.active_workspace_id = integer_at(entry, {"activeWorkspace", "id"});
  if (const auto* description = json_at(entry, {"description"});
      description != nullptr && description->is_string())
    monitor.description = description->get<std::string>();
  if (const auto* focused = json_at(entry, {"focused"});
      focused != nullptr && focused->is_boolean())
    monitor.focused = focused->get<bool>();
  return monitor;
}

}  // namespace

Result<std::vector<Monitor>> decode_monitors(const nlohmann::json& answer) {
  if (!answer.is_array()) return fail("monitors not an array");
  std::vector<Monitor> monitors;
  monitors.reserve(answer.size());
  // No entry is dropped, however little of it could be read, so positions in the result match
  // those in the answer.
  for (const auto& entry : answer) monitors.push_back(decode_monitor(entry));
  return monitors;
}

Result<std::vector<Monitor>> query_monitors() {
  auto answer = hyprctl_json("monitors");
  if (!answer) return fail(answer.error());
  return decode_monitors(*answer);
}

Result<std::vector<Monitor>> query_monitors_or_none() {
  auto answer = hyprctl_json("monitors");
  if (!answer) return fail(answer.error());
  // This has to come before decode_monitors, which would make a failure of the same answer.
  if (!answer->is_array()) return std::vector<Monitor>{};
  return decode_monitors(*answer);
}

}  // namespace lumencrop
