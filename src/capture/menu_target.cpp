// Windows and monitors chosen by name.
#include "capture/menu_target.h"

#include <algorithm>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "base/utf8.h"
#include "capture/selection.h"
#include "compositor/layout.h"

namespace lumencrop {

namespace {

// Long titles (a browser's page, a terminal's command) would push the
// class and workspace off the menu.
constexpr std::size_t LONGEST_TITLE = 120;

// A monitor's width or height as a person reads it: whole pixels without
// a point; "?" where the compositor did not say.
std::string pixels(const std::optional<double>& value) {
  return value ? fmt::format("{}", *value) : std::string("?");
}

}  // namespace

std::string menu_text(std::string_view text, std::size_t longest) {
  // Made valid first, because the loop below trusts each lead byte for the length of its character
  // and never checks the bytes that follow.
  const std::string valid = utf8_lossy(text);
  std::string out;
  out.reserve(valid.size());
  std::size_t characters = 0;
  for (std::size_t i = 0; i < valid.size();) {
    const auto lead = static_cast<unsigned char>(valid[i]);
    // For example 0x61 is one byte long, 0xC3 starts two, 0xE2 three and 0xF0 four.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // C0, DEL and C1: a line feed would split the line, an escape would
    // reach a terminal menu.
    const bool control =
        lead < 0x20 || lead == 0x7F ||
        (lead == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) < 0xA0);
    if (!control) {
      // Tested only for characters that are kept, so removed ones do not use up the limit: "a\nbc"
      // with a limit of 2 gives "ab".
      if (characters == longest) break;
      out.append(valid, i, length);
      ++characters;
    }
    // Skips a removed character whole; stepping one byte into a C1 control would take its second
    // byte for a lead.
    i += length;
  }
  return out;
}

// The result points into `clients`, which must outlive it and not be resized meanwhile.
std::vector<const Window*> menu_windows(const std::vector<Monitor>& monitors,
                                        const std::vector<Window>& clients, bool any_workspace) {
  std::vector<const Window*> windows;
  if (any_workspace) {
    for (const Window& client : clients) {
      if (client.mapped) windows.push_back(&client);
    }
  } else {
    windows = shown_clients(monitors, clients);
  }
  // A window the compositor gives no place in the history goes last.
  const auto rank = [](const Window* window) {
    return window->focus_history_id.value_or(std::numeric_limits<std::int64_t>::max());
  };
  // The lowest history number comes first; being stable, the sort leaves windows of equal rank,
  // such as all those without a number, in the order they were gathered.
  std::stable_sort(windows.begin(), windows.end(),
                   [&](const Window* a, const Window* b) { return rank(a) < rank(b); });
  return windows;
}

// The workspace's name is preferred to its number, and the brackets stay empty when neither is
// known.
std::string window_line(const Window& window) {
  std::string workspace;
  if (window.workspace_name) {
    workspace = menu_text(*window.workspace_name);
  } else if (window.workspace_id) {
    workspace = std::to_string(*window.workspace_id);
  }
  return fmt::format("{} — {} [{}]", menu_text(window.title.value_or(""), LONGEST_TITLE),
                     menu_text(window.class_name.value_or("")), workspace);
}

std::vector<const Monitor*> menu_monitors(const std::vector<Monitor>& monitors) {
  std::vector<const Monitor*> out;
  out.reserve(monitors.size());
  for (const Monitor& monitor : monitors) out.push_back(&monitor);
  // Only the focused monitor moves; a plain partition could shuffle the others.
  std::stable_partition(out.begin(), out.end(), [](const Monitor* m) { return m->focused; });
  return out;
}

std::string monitor_line(const Monitor& monitor) {
  return fmt::format("{} — {}x{} @{:g} [{}]", menu_text(monitor.name.value_or("")),
                     pixels(monitor.pixel_width), pixels(monitor.pixel_height), monitor.scale,
                     menu_text(monitor.description.value_or("")));
}

// Changes texts but neither order nor count, so an index into the result is also one into the
// caller's list. The first of several equal lines keeps its text: "a", "a (2)", "a" becomes "a",
// "a (2)", "a (3)", because the third line finds "a (2)" taken.
std::vector<std::string> distinct_lines(std::vector<std::string> lines) {
  std::map<std::string, int> seen;
  for (std::string& line : lines) {
    const int times = ++seen[line];
    if (times == 1) continue;
    // A numbered line may itself have been a window's own: number on.
    std::string numbered;
    for (int n = times;; ++n) {
      numbered = fmt::format("{} ({})", line, n);
      if (seen.count(numbered) == 0) break;
    }
    // Recorded so that a later line which reads the same by itself is numbered in turn: "a", "a",
    // "a (2)" ends in "a (2) (2)".
    seen[numbered] = 1;
    line = std::move(numbered);
  }
  return lines;
}

Result<GrimSource> select_window_by_menu(const MenuProgram& menu, bool window_only) {
  auto monitors = query_monitors_or_none();
  if (!monitors) return fail(monitors.error());
  auto clients = query_clients();
  if (!clients) return fail(clients.error());
  // A window captured alone need not be visible, so window_only offers those of every workspace;
  // otherwise a rectangle of the screen is taken, and only windows on a shown workspace qualify.
  const std::vector<const Window*> windows = menu_windows(*monitors, *clients, window_only);

  std::vector<std::string> lines;
  lines.reserve(windows.size());
  for (const Window* window : windows) {
    // Checked for every offered window before the menu opens, so the user is not asked for a
    // choice that could not be captured, and the identifier can be read below without another
    // test.
    if (window_only && !window->stable_id) return fail(no_stable_id());
    lines.push_back(window_line(*window));
  }
  // `lines` was filled in step with `windows`, so the index chosen picks the window directly;
  // skipping an entry in the loop above would break that.
  auto chosen = choose_line(menu, distinct_lines(std::move(lines)));
  if (!chosen) return fail(chosen.error());

  const Window& window = *windows[*chosen];
  if (window_only) return GrimSource{Toplevel{*window.stable_id, window.width}};
  // As slurp draws the box the user would click.
  auto clamped = clamp_to_monitors({window.x.value_or(0), window.y.value_or(0),
                                    window.width.value_or(0), window.height.value_or(0)});
  if (!clamped) return fail(clamped.error());
  return GrimSource{*clamped};
}

Result<GrimSource> select_output_by_menu(const MenuProgram& menu) {
  auto monitors = query_monitors();
  if (!monitors) return fail(monitors.error());
  // These point into `monitors`, which therefore has to stay alive until the rectangle has been
  // worked out.
  const std::vector<const Monitor*> offered = menu_monitors(*monitors);

  std::vector<std::string> lines;
  lines.reserve(offered.size());
  for (const Monitor* monitor : offered) lines.push_back(monitor_line(*monitor));
  auto chosen = choose_line(menu, distinct_lines(std::move(lines)));
  if (!chosen) return fail(chosen.error());

  // The index counts in the offered order, focused monitor first, so it must be applied to
  // `offered` and not to `monitors`.
  auto rectangle = monitor_rectangle(*offered[*chosen]);
  if (!rectangle) return fail(rectangle.error());
  return GrimSource{*rectangle};
}

}  // namespace lumencrop
