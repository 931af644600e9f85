// The window and output modes chosen by name: each window or monitor a line
// of a menu, and the one chosen captured as a click on it would be.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "capture/grim_arguments.h"
#include "capture/menu_choice.h"
#include "compositor/monitor.h"
#include "compositor/window.h"

namespace lumencrop {

// Outside text as one menu line shows it: invalid UTF-8 replaced, control
// characters removed, at most `longest` characters.
std::string menu_text(std::string_view text, std::size_t longest = std::string_view::npos);

// The windows offered, most recently focused first: those whose workspace
// is shown on some monitor, or with `any_workspace` every mapped one.
std::vector<const Window*> menu_windows(const std::vector<Monitor>& monitors,
                                        const std::vector<Window>& clients, bool any_workspace);

// "TITLE — CLASS [WORKSPACE]", the title cut to 120 characters.
std::string window_line(const Window& window);

// The monitors, the focused one first, then in the compositor's order.
std::vector<const Monitor*> menu_monitors(const std::vector<Monitor>& monitors);

// "NAME — WIDTHxHEIGHT @SCALE [DESCRIPTION]", the size in pixels.
std::string monitor_line(const Monitor& monitor);

// `lines` with " (2)", " (3)", ... after a line that came before, so that
// each line names one thing.
std::vector<std::string> distinct_lines(std::vector<std::string> lines);

// The window chosen in `menu`: its rectangle cut to the layout, or with
// `window_only` the window alone.
Result<GrimSource> select_window_by_menu(const MenuProgram& menu, bool window_only);

// The monitor chosen in `menu`: its rectangle.
Result<GrimSource> select_output_by_menu(const MenuProgram& menu);

}  // namespace lumencrop
