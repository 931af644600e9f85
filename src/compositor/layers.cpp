// Decoding the layers answer.
#include "compositor/layers.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "compositor/hyprctl.h"

namespace lumencrop {

std::optional<std::vector<MonitorLayers>> decode_layers(const nlohmann::json& answer) {
  // An empty object is refused here because shown_on_every_monitor is true for an empty list and
  // would report a layer as shown with no monitor to show it.
  if (!answer.is_object() || answer.empty()) return std::nullopt;
  std::vector<MonitorLayers> monitors;
  // The JSON object keeps its keys ordered, which is what sorts the result by monitor name.
  for (const auto& [name, monitor] : answer.items()) {
    if (!monitor.is_object()) return std::nullopt;
    const auto levels = monitor.find("levels");
    if (levels == monitor.end() || !levels->is_object()) return std::nullopt;
    MonitorLayers decoded{name, {}};
    // Only the values are visited, so the level names are dropped: levels "0": [a] and "3": [b, c]
    // give the namespaces a, b, c in one list.
    for (const auto& level : *levels) {
      if (!level.is_array()) return std::nullopt;
      for (const auto& layer : level) {
        // A layer that is no object yields end() as well, so the next line rejects it before the
        // iterator is dereferenced.
        const auto name_space = layer.is_object() ? layer.find("namespace") : layer.end();
        if (name_space == layer.end() || !name_space->is_string()) return std::nullopt;
        decoded.namespaces.push_back(name_space->get<std::string>());
      }
    }
    monitors.push_back(std::move(decoded));
  }
  return monitors;
}

Result<std::vector<MonitorLayers>> query_layers() {
  auto answer = hyprctl_json("layers");
  if (!answer) return fail(answer.error());
  auto monitors = decode_layers(*answer);
  if (!monitors) return fail("the layers answer lists no monitor's layers");
  return std::move(*monitors);
}

bool shown_on_every_monitor(const std::vector<MonitorLayers>& monitors,
                            std::string_view name_space) {
  // A monitor whose levels hold no layers has an empty list, in which nothing is found, so it
  // alone makes the answer false.
  return std::all_of(monitors.begin(), monitors.end(), [&](const MonitorLayers& monitor) {
    return std::find(monitor.namespaces.begin(), monitor.namespaces.end(), name_space) !=
           monitor.namespaces.end();
  });
}

}  // namespace lumencrop
