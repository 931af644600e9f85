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

Result<std::string> select_window() {
  auto monitors = hyprctl_json("monitors");
  if (!monitors) return fail(monitors.error());
  auto clients = hyprctl_json("clients");
  if (!clients) return fail(clients.error());
  const std::string boxes = window_box_list(*monitors, *clients);

  SpawnOptions options;
  options.program = "slurp";
  options.args = {"-r"};
  options.stdin_mode = Stdio::pipe;
  options.stdout_mode = Stdio::pipe;
  auto slurp = run_to_end(std::move(options), boxes,
                          {.start = "spawning slurp",
                           .feed = "writing to slurp",
                           .read = "waiting for slurp",
                           .wait = "waiting for slurp"});
  if (!slurp) return fail(slurp.error());
  auto selection = judge_selection(*slurp);
  if (!selection) return selection;
  return clamp_selection(*selection);
}

Result<std::string> select_active_window() {
  auto window = hyprctl_json("activewindow");
  if (!window) return fail(window.error());
  const auto x = integer_at(*window, {"at", 0});
  if (!x) return fail("missing at[0]");
  const auto y = integer_at(*window, {"at", 1});
  if (!y) return fail("missing at[1]");
  const auto width = integer_at(*window, {"size", 0});
  if (!width) return fail("missing size[0]");
  const auto height = integer_at(*window, {"size", 1});
  if (!height) return fail("missing size[1]");
  return clamp_to_monitors({*x, *y, *width, *height});
}

Result<std::string> select_active_output() {
  auto workspace = hyprctl_json("activeworkspace");
  if (!workspace) return fail(workspace.error());
  const auto id = integer_at(*workspace, {"id"});
  if (!id) return fail("no active workspace id");

  auto monitors = hyprctl_json("monitors");
  if (!monitors) return fail(monitors.error());
  const json* monitor = nullptr;
  if (monitors->is_array()) {
    for (const json& candidate : *monitors) {
      if (integer_at(candidate, {"activeWorkspace", "id"}) == id) {
        monitor = &candidate;
        break;
      }
    }
  }
  if (monitor == nullptr) return fail("no monitor for active workspace");

  const std::int64_t x = integer_at(*monitor, {"x"}).value_or(0);
  const std::int64_t y = integer_at(*monitor, {"y"}).value_or(0);
  const auto width = number_at(*monitor, {"width"});
  if (!width) return fail("missing width");
  const auto height = number_at(*monitor, {"height"});
  if (!height) return fail("missing height");
  const double scale = number_at(*monitor, {"scale"}).value_or(1.0);
  const std::int64_t transform = integer_at(*monitor, {"transform"}).value_or(0);
  const auto [logical_width, logical_height] = logical_size(*width, *height, scale, transform);
  return format_geometry({x, y, logical_width, logical_height});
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
  std::set<std::int64_t> shown;
  if (monitors.is_array()) {
    for (const json& monitor : monitors) {
      if (auto id = integer_at(monitor, {"activeWorkspace", "id"})) shown.insert(*id);
    }
  }
  std::vector<std::string> lines;
  if (clients.is_array()) {
    for (const json& client : clients) {
      const auto workspace = integer_at(client, {"workspace", "id"});
      if (!workspace || shown.count(*workspace) == 0) continue;
      lines.push_back(format_geometry({integer_at(client, {"at", 0}).value_or(0),
                                       integer_at(client, {"at", 1}).value_or(0),
                                       integer_at(client, {"size", 0}).value_or(0),
                                       integer_at(client, {"size", 1}).value_or(0)}));
    }
  }
  return fmt::format("{}", fmt::join(lines, "\n"));
}

Result<std::string> select_target(Mode mode) {
  switch (mode) {
    case Mode::region:
      return run_slurp("-d");
    case Mode::output:
      return run_slurp("-or");
    case Mode::window:
      return select_window();
    case Mode::active_window:
      return select_active_window();
    case Mode::active_output:
      return select_active_output();
    case Mode::all_outputs:
      return select_all_outputs();
  }
  return fail("unknown mode");
}

}  // namespace lumencrop
