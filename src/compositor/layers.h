// The `layers` answer as typed values: which layer surfaces each monitor
// shows. The freeze waits on it to learn when hyprpicker's overlay is up.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"

namespace lumencrop {

struct MonitorLayers {
  std::string monitor;                  // the compositor's name for it
  std::vector<std::string> namespaces;  // of every layer on it, all levels

  friend bool operator==(const MonitorLayers&, const MonitorLayers&) = default;
};

// Each monitor of a `layers` answer ({NAME: {"levels": {LEVEL: [LAYER, ...]}}})
// sorted by name. Nothing when the answer has another shape, has no
// monitor, or a layer has no string `namespace`: a compositor that answers
// so does not offer the signal.
std::optional<std::vector<MonitorLayers>> decode_layers(const nlohmann::json& answer);

// `hyprctl -j layers`, decoded. Fails with the query's error, or with "the
// layers answer lists no monitor's layers" where decode_layers gives nothing.
Result<std::vector<MonitorLayers>> query_layers();

// Whether every monitor shows a layer named `name_space`.
bool shown_on_every_monitor(const std::vector<MonitorLayers>& monitors,
                            std::string_view name_space);

}  // namespace lumencrop
