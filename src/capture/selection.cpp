// Target selection.
#include "capture/selection.h"

#include <cstdint>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "compositor/hyprctl.h"
#include "compositor/json_values.h"
#include "compositor/layout.h"
#include "process/run.h"
#include "utf8.h"

namespace lumencrop {

namespace {

using nlohmann::json;

// slurp ends with a non-zero status when the user cancels (Escape, right
// click); whatever it printed then means nothing.
Result<std::string> judge_selection(const FinishedRun& run) {
  if (!run.status.success()) return fail("selection cancelled");
  return std::string(trim_unicode_whitespace(utf8_lossy(run.output)));
}

// slurp with no input: region and output modes.
Result<std::string> run_slurp(std::string_view flag) {
  SpawnOptions options;
  options.program = "slurp";
  options.args = {std::string(flag)};
  options.stdin_mode = Stdio::null;
  options.stdout_mode = Stdio::pipe;
  // Its diagnostics are not ours to show.
  options.stderr_mode = Stdio::null;
  auto slurp =
      run_to_end(std::move(options), {},
                 {.start = "running slurp", .read = "running slurp", .wait = "running slurp"});
  if (!slurp) return fail(slurp.error());
  return judge_selection(*slurp);
}

// `rectangle` cut back to the monitor layout, as "X,Y WxH".
Result<std::string> clamp_to_monitors(const Geometry& rectangle) {
  auto monitors = hyprctl_json("monitors");
  if (!monitors) return fail(monitors.error());
  auto bounds = layout_bounds(*monitors);
  if (!bounds) return fail(bounds.error());
  return format_geometry(clamp_to_bounds(rectangle, *bounds));
}

Result<GrimSource> rectangle(Result<std::string> geometry) {
  if (!geometry) return fail(geometry.error());
  return GrimSource{GrimSource::Kind::rectangle, std::move(*geometry)};
}

// A window's stableId when it can travel as one word of slurp's box list
// and one argument of grim's.
std::optional<std::string> stable_id(const json& window) {
  const auto found = window.is_object() ? window.find("stableId") : window.end();
  if (found == window.end() || !found->is_string()) return std::nullopt;
  std::string id = found->get<std::string>();
  if (id.empty()) return std::nullopt;
  for (const char c : id) {
    if (c <= ' ' || c > '~') return std::nullopt;
  }
  return id;
}

Error no_stable_id() {
  return Error("the window has no stableId (--window-only needs Hyprland 0.54 or later)");
}

// The clients whose workspace is shown on some monitor, in the
// compositor's order.
std::vector<const json*> shown_clients(const json& monitors, const json& clients) {
  std::set<std::int64_t> shown;
  if (monitors.is_array()) {
    for (const json& monitor : monitors) {
      if (auto id = integer_at(monitor, {"activeWorkspace", "id"})) shown.insert(*id);
    }
  }
  std::vector<const json*> out;
  if (clients.is_array()) {
    for (const json& client : clients) {
      const auto workspace = integer_at(client, {"workspace", "id"});
      if (workspace && shown.count(*workspace) > 0) out.push_back(&client);
    }
  }
  return out;
}

std::string box_of(const json& client) {
  return format_geometry(
      {integer_at(client, {"at", 0}).value_or(0), integer_at(client, {"at", 1}).value_or(0),
       integer_at(client, {"size", 0}).value_or(0), integer_at(client, {"size", 1}).value_or(0)});
}

Result<GrimSource> select_window(bool window_only) {
  auto monitors = hyprctl_json("monitors");
  if (!monitors) return fail(monitors.error());
  auto clients = hyprctl_json("clients");
  if (!clients) return fail(clients.error());
  auto boxes = window_only ? labelled_window_box_list(*monitors, *clients)
                           : Result<std::string>(window_box_list(*monitors, *clients));
  if (!boxes) return fail(boxes.error());

  SpawnOptions options;
  options.program = "slurp";
  // With labels, slurp answers with the chosen box's label alone.
  options.args =
      window_only ? std::vector<std::string>{"-r", "-f", "%l"} : std::vector<std::string>{"-r"};
  options.stdin_mode = Stdio::pipe;
  options.stdout_mode = Stdio::pipe;
  auto slurp = run_to_end(std::move(options), *boxes,
                          {.start = "spawning slurp",
                           .feed = "writing to slurp",
                           .read = "waiting for slurp",
                           .wait = "waiting for slurp"});
  if (!slurp) return fail(slurp.error());
  auto selection = judge_selection(*slurp);
  if (!selection) return fail(selection.error());
  if (window_only) return GrimSource{GrimSource::Kind::toplevel, std::move(*selection)};
  return rectangle(clamp_selection(*selection));
}

Result<GrimSource> select_active_window(bool window_only) {
  auto window = hyprctl_json("activewindow");
  if (!window) return fail(window.error());
  if (window_only) {
    auto id = stable_id(*window);
    if (!id) return fail(no_stable_id());
    return GrimSource{GrimSource::Kind::toplevel, std::move(*id)};
  }
  const auto x = integer_at(*window, {"at", 0});
  if (!x) return fail("missing at[0]");
  const auto y = integer_at(*window, {"at", 1});
  if (!y) return fail("missing at[1]");
  const auto width = integer_at(*window, {"size", 0});
  if (!width) return fail("missing size[0]");
  const auto height = integer_at(*window, {"size", 1});
  if (!height) return fail("missing size[1]");
  return rectangle(clamp_to_monitors({*x, *y, *width, *height}));
}

// A monitor's rectangle in logical coordinates: what a click on it in
// slurp gives.
Result<std::string> monitor_geometry(const json& monitor) {
  const std::int64_t x = integer_at(monitor, {"x"}).value_or(0);
  const std::int64_t y = integer_at(monitor, {"y"}).value_or(0);
  const auto width = number_at(monitor, {"width"});
  if (!width) return fail("missing width");
  const auto height = number_at(monitor, {"height"});
  if (!height) return fail("missing height");
  const double scale = number_at(monitor, {"scale"}).value_or(1.0);
  const std::int64_t transform = integer_at(monitor, {"transform"}).value_or(0);
  const auto [logical_width, logical_height] = logical_size(*width, *height, scale, transform);
  return format_geometry({x, y, logical_width, logical_height});
}

Result<std::string> select_active_output() {
  auto workspace = hyprctl_json("activeworkspace");
  if (!workspace) return fail(workspace.error());
  const auto id = integer_at(*workspace, {"id"});
  if (!id) return fail("no active workspace id");

  auto monitors = hyprctl_json("monitors");
  if (!monitors) return fail(monitors.error());
  if (monitors->is_array()) {
    for (const json& candidate : *monitors) {
      if (integer_at(candidate, {"activeWorkspace", "id"}) == id)
        return monitor_geometry(candidate);
    }
  }
  return fail("no monitor for active workspace");
}

Result<std::string> select_named_output(const std::string& name) {
  auto monitors = hyprctl_json("monitors");
  if (!monitors) return fail(monitors.error());
  std::vector<std::string> names;
  if (monitors->is_array()) {
    for (const json& candidate : *monitors) {
      const auto found = candidate.is_object() ? candidate.find("name") : candidate.end();
      if (found == candidate.end() || !found->is_string()) continue;
      if (found->get<std::string>() == name) return monitor_geometry(candidate);
      names.push_back(utf8_lossy(found->get<std::string>()));
    }
  }
  return fail(
      fmt::format("no monitor named {} (monitors: {})", utf8_lossy(name), fmt::join(names, ", ")));
}

// The box around every monitor: the same box the window clamp cuts to.
Result<std::string> select_all_outputs() {
  auto monitors = hyprctl_json("monitors");
  if (!monitors) return fail(monitors.error());
  auto bounds = layout_bounds(*monitors);
  if (!bounds) return fail(bounds.error());
  return format_geometry(bounds_geometry(*bounds));
}

}  // namespace

Result<std::string> clamp_selection(std::string_view text) {
  auto rectangle = parse_geometry(text);
  if (!rectangle) return fail(std::move(rectangle.error()));
  return clamp_to_monitors(*rectangle);
}

std::string window_box_list(const json& monitors, const json& clients) {
  std::vector<std::string> lines;
  for (const json* client : shown_clients(monitors, clients)) lines.push_back(box_of(*client));
  return fmt::format("{}", fmt::join(lines, "\n"));
}

Result<std::string> labelled_window_box_list(const json& monitors, const json& clients) {
  std::vector<std::string> lines;
  for (const json* client : shown_clients(monitors, clients)) {
    auto id = stable_id(*client);
    if (!id) return fail(no_stable_id());
    lines.push_back(fmt::format("{} {}", box_of(*client), *id));
  }
  return fmt::format("{}", fmt::join(lines, "\n"));
}

Result<GrimSource> select_target(Mode mode, const TargetRequest& request) {
  switch (mode) {
    case Mode::region:
      if (request.geometry) return GrimSource{{}, format_geometry(*request.geometry)};
      return rectangle(run_slurp("-d"));
    case Mode::output:
      if (request.monitor) return rectangle(select_named_output(*request.monitor));
      return rectangle(run_slurp("-or"));
    case Mode::window:
      return select_window(request.window_only);
    case Mode::active_window:
      return select_active_window(request.window_only);
    case Mode::active_output:
      return rectangle(select_active_output());
    case Mode::all_outputs:
      return rectangle(select_all_outputs());
  }
  return fail("unknown mode");
}

}  // namespace lumencrop
