// Asking the user to choose one of several lines through a menu program
// (fuzzel, wofi, rofi, tofi, bemenu or the user's own): the lines go to its
// standard input, and the line it prints back is the choice.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"
#include "base/error.h"

namespace lumencrop {

// A menu that has been found, ready to run.
struct MenuProgram {
  std::string program{};  // its name, as the user knows it
  std::string path{};     // the file found on PATH for it
  std::vector<std::string> args{};

  friend bool operator==(const MenuProgram&, const MenuProgram&) = default;
};

// A human reads and types: long against that, short enough that a menu left
// open does not hold the capture lock for ever.
inline constexpr std::chrono::minutes MENU_LIMIT{5};

// `menu_command` when it is set (run as it is, its program looked up on
// PATH), else the first of fuzzel, wofi, rofi, tofi and bemenu found on
// PATH, in its dmenu form and with `prompt` where it takes one. Fails when
// there is none.
Result<MenuProgram> find_menu_program(const std::vector<std::string>& menu_command,
                                      std::string_view prompt, const Environment& env);

// Runs `menu` with `lines` on its standard input, one a line, and gives the
// index of the line it printed back. The menu ending with a failure status,
// or printing nothing, is "selection cancelled"; a line that is none of
// `lines` fails too.
Result<std::size_t> choose_line(const MenuProgram& menu, const std::vector<std::string>& lines,
                                std::chrono::nanoseconds limit = MENU_LIMIT);

}  // namespace lumencrop
