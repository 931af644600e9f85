// Target selection.
#include "capture/selection.h"

#include <cstdint>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.h"
#include "capture/menu_target.h"
#include "compositor/active_workspace.h"
#include "compositor/layout.h"
#include "process/run.h"

namespace lumencrop {

namespace {

// The most slurp's answer may be: a rectangle or a label is a few dozen
// bytes.
constexpr std::size_t SELECTION_LIMIT = 4096;

// slurp ends with a non-zero status when the user cancels (Escape, right
// click); whatever it printed then means nothing.
Result<std::string> judge_selection(const FinishedRun& run) {
  // Checked before the status, so that an answer over the limit is reported as such and not as a
  // cancelled selection.
  if (run.beyond_bound == ChildStream::standard_output)
    return fail(fmt::format("slurp printed more than {} KiB", SELECTION_LIMIT / 1024));
  if (!run.succeeded()) return fail("selection cancelled");
  // Trimmed because select_window compares the label with the stableIds exactly. An empty answer
  // with a zero status passes through here as an empty string.
  return std::string(trim_unicode_whitespace(utf8_lossy(run.output)));
}

// slurp with no input: region and output modes.
Result<std::string> run_slurp(std::string_view flag) {
  auto slurp = run_program({.program = "slurp",
                            .args = {std::string(flag)},
                            .stdin_mode = Stdio::null,
                            .stdout_mode = Stdio::pipe,
                            // Its diagnostics are not ours to show.
                            .stderr_mode = Stdio::null,
                            .output_limit = SELECTION_LIMIT},
                           {}, {.start = "running slurp", .wait = "running slurp"});
  if (!slurp) return fail(slurp.error());
  return judge_selection(*slurp);
}

// Lets the functions that end in a Geometry be returned as a GrimSource: the error passes through
// unchanged, a rectangle is wrapped.
Result<GrimSource> rectangle(Result<Geometry> geometry) {
  if (!geometry) return fail(geometry.error());
  return GrimSource{*geometry};
}

// slurp's answer in the region and output modes.
Result<GrimSource> selected(Result<std::string> text) {
  // The text is neither parsed nor clamped on this path; in window mode clamp_selection does both.
  if (!text) return fail(text.error());
  return GrimSource{SelectedText{std::move(*text)}};
}

// A box slurp can draw even where the answer left a coordinate out: the
// user sees it and decides, where the active window's must be exact.
std::string box_of(const Window& client) {
  // A window without an x, at y 40 and 800 by 600 in size, gives "0,40 800x600".
  return format_geometry({client.x.value_or(0), client.y.value_or(0), client.width.value_or(0),
                          client.height.value_or(0)});
}

// Offers slurp the boxes of the shown windows on its standard input. Its answer is a stableId with
// window_only, otherwise a rectangle that is still to be parsed and clamped.
Result<GrimSource> select_window(bool window_only) {
  auto monitors = query_monitors_or_none();
  if (!monitors) return fail(monitors.error());
  auto clients = query_clients();
  if (!clients) return fail(clients.error());
  // The plain list cannot fail; it is wrapped so that both arms have the same type.
  auto boxes = window_only ? labelled_window_box_list(*monitors, *clients)
                           : Result<std::string>(window_box_list(*monitors, *clients));
  if (!boxes) return fail(boxes.error());

  auto slurp =
      run_program({.program = "slurp",
                   // With labels, slurp answers with the chosen box's label alone.
                   .args = window_only ? std::vector<std::string>{"-r", "-f", "%l"}
                                       : std::vector<std::string>{"-r"},
                   .stdin_mode = Stdio::pipe,
                   .stdout_mode = Stdio::pipe,
                   .output_limit = SELECTION_LIMIT},
                  {.bytes = *boxes}, {.start = "spawning slurp", .wait = "waiting for slurp"});
  if (!slurp) return fail(slurp.error());
  // A failed write is reported ahead of slurp's status. When the output limit was passed as well,
  // judge_selection names that instead.
  if (slurp->feed_error && !slurp->beyond_bound)
    return fail(std::move(*slurp->feed_error).context("writing to slurp"));
  auto selection = judge_selection(*slurp);
  if (!selection) return fail(selection.error());
  if (window_only) {
    Toplevel window{std::move(*selection)};
    // slurp returned only the label, so the width is looked up again by stableId. A client without
    // one never matches, and when none matches the window keeps its id with no width set here.
    for (const Window& client : *clients) {
      if (client.stable_id != window.id) continue;
      window.logical_width = client.width;
      break;
    }
    return GrimSource{std::move(window)};
  }
  return rectangle(clamp_selection(*selection));
}

// Asks the compositor alone, so nobody has to click. The window's own id is enough with
// window_only; otherwise its rectangle is cut to the monitors.
Result<GrimSource> select_active_window(bool window_only) {
  auto window = query_active_window();
  if (!window) return fail(window.error());
  if (window_only) {
    if (!window->stable_id) return fail(no_stable_id());
    return GrimSource{Toplevel{std::move(*window->stable_id), window->width}};
  }
  // A failure here ends the selection, where box_of would have put in zeros.
  auto box = window_rectangle(*window);
  if (!box) return fail(box.error());
  return rectangle(clamp_to_monitors(*box));
}

// Finds the monitor through the active workspace's id. The two queries run one after the other, so
// a workspace no longer shown by the second one ends in the error below.
Result<Geometry> select_active_output() {
  auto id = query_active_workspace_id();
  if (!id) return fail(id.error());

  auto monitors = query_monitors_or_none();
  if (!monitors) return fail(monitors.error());
  for (const Monitor& candidate : *monitors) {
    if (candidate.active_workspace_id == *id) return monitor_rectangle(candidate);
  }
  return fail("no monitor for active workspace");
}

// The name must match exactly. The names passed over are collected for the error: asking for
// "DP-9" beside "eDP-1" and "DP-1" fails with "no monitor named DP-9 (monitors: eDP-1, DP-1)".
Result<Geometry> select_named_output(const std::string& name) {
  auto monitors = query_monitors();
  if (!monitors) return fail(monitors.error());
  std::vector<std::string> names;
  for (const Monitor& candidate : *monitors) {
    if (!candidate.name) continue;
    if (*candidate.name == name) return monitor_rectangle(candidate);
    // One line each, whatever bytes the compositor gave it.
    names.push_back(utf8_lossy(escape_controls(*candidate.name)));
  }
  return fail(fmt::format("no monitor named {} (monitors: {})", utf8_lossy(escape_controls(name)),
                          fmt::join(names, ", ")));
}

// The box around every monitor: the same box the window clamp cuts to.
Result<Geometry> select_all_outputs() {
  auto monitors = query_monitors();
  if (!monitors) return fail(monitors.error());
  auto bounds = layout_bounds(*monitors);
  if (!bounds) return fail(bounds.error());
  return bounds_geometry(*bounds);
}

}  // namespace

// Queries the monitors anew on each call, so the cut follows the layout at that moment and not a
// list the caller fetched earlier.
Result<Geometry> clamp_to_monitors(const Geometry& rectangle) {
  auto monitors = query_monitors();
  if (!monitors) return fail(monitors.error());
  auto bounds = layout_bounds(*monitors);
  if (!bounds) return fail(bounds.error());
  return clamp_to_bounds(rectangle, *bounds);
}

Error no_stable_id() {
  return Error("the window has no stableId (--window-only needs Hyprland 0.54 or later)");
}

// The pointers returned point into `clients`, which must outlive them and stay unchanged. With
// workspaces 1 and 3 on the monitors, windows on 1, 2 and 3 give the first and the third; a window
// without a workspace is left out.
std::vector<const Window*> shown_clients(const std::vector<Monitor>& monitors,
                                         const std::vector<Window>& clients) {
  std::set<std::int64_t> shown;
  for (const Monitor& monitor : monitors) {
    if (monitor.active_workspace_id) shown.insert(*monitor.active_workspace_id);
  }
  std::vector<const Window*> out;
  for (const Window& client : clients) {
    if (client.workspace_id && shown.count(*client.workspace_id) > 0) out.push_back(&client);
  }
  return out;
}

Result<Geometry> clamp_selection(std::string_view text) {
  auto rectangle = parse_geometry(text);
  if (!rectangle) return fail(std::move(rectangle.error()));
  return clamp_to_monitors(*rectangle);
}

// Lines are joined without a line feed after the last; with no window shown the list is empty.
std::string window_box_list(const std::vector<Monitor>& monitors,
                            const std::vector<Window>& clients) {
  std::vector<std::string> lines;
  for (const Window* client : shown_clients(monitors, clients)) lines.push_back(box_of(*client));
  return fmt::format("{}", fmt::join(lines, "\n"));
}

Result<std::string> labelled_window_box_list(const std::vector<Monitor>& monitors,
                                             const std::vector<Window>& clients) {
  std::vector<std::string> lines;
  for (const Window* client : shown_clients(monitors, clients)) {
    // One shown window without an id fails the whole list: the label is all slurp answers with, so
    // that box could not be told apart once chosen. Windows on hidden workspaces are not checked.
    if (!client->stable_id) return fail(no_stable_id());
    lines.push_back(fmt::format("{} {}", box_of(*client), *client->stable_id));
  }
  return fmt::format("{}", fmt::join(lines, "\n"));
}

// What the request already names comes before asking through slurp, and fields meant for another
// mode are ignored.
Result<GrimSource> select_target(Mode mode, const TargetRequest& request) {
  switch (mode) {
    case Mode::region:
      // Passed on as it is, with no clamp to the current monitors.
      if (request.geometry) return GrimSource{*request.geometry};
      return selected(run_slurp("-d"));
    case Mode::output:
      // A named monitor wins over a menu when both are set.
      if (request.monitor) return rectangle(select_named_output(*request.monitor));
      if (request.menu) return select_output_by_menu(*request.menu);
      // With "-o" slurp offers the outputs as boxes, and "-r" allows no other choice.
      return selected(run_slurp("-or"));
    case Mode::window:
      if (request.menu) return select_window_by_menu(*request.menu, request.window_only);
      return select_window(request.window_only);
    case Mode::active_window:
      return select_active_window(request.window_only);
    case Mode::active_output:
      return rectangle(select_active_output());
    case Mode::all_outputs:
      return rectangle(select_all_outputs());
  }
  // Every case above returns, so only a value that none of them names gets here.
  return fail("unknown mode");
}

}  // namespace lumencrop
