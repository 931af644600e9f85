// Choosing through a menu program.
#include "capture/menu_choice.h"

#include <array>

#include <fmt/format.h>

#include "fs/path_search.h"
#include "process/run.h"

namespace lumencrop {

namespace {

// The usual menus, in the order they are looked for, each with what makes
// it read its choices from standard input and the option that sets its
// prompt.
struct KnownMenu {
  std::string_view program;
  std::vector<std::string_view> dmenu_args;
  std::string_view prompt_option;
};

std::array<KnownMenu, 5> known_menus() {
  return {{
      {"fuzzel", {"--dmenu"}, "--prompt"},
      {"wofi", {"--dmenu"}, "--prompt"},
      {"rofi", {"-dmenu"}, "-p"},
      {"tofi", {}, "--prompt-text"},
      {"bemenu", {}, "-p"},
  }};
}

// A line is a few hundred bytes at most: far more is no answer.
constexpr std::size_t ANSWER_LIMIT = std::size_t{64} << 10;

}  // namespace

Result<MenuProgram> find_menu_program(const std::vector<std::string>& menu_command,
                                      std::string_view prompt, const Environment& env) {
  if (!menu_command.empty()) {
    ProgramSearch found = search_path(menu_command.front(), env);
    if (found.path.empty())
      return fail(
          fmt::format("menu_command's program {} was not found on PATH", menu_command.front()));
    return MenuProgram{.program = menu_command.front(),
                       .path = std::move(found.path),
                       .args = {menu_command.begin() + 1, menu_command.end()}};
  }
  for (const KnownMenu& menu : known_menus()) {
    ProgramSearch found = search_path(menu.program, env);
    if (found.path.empty()) continue;
    MenuProgram chosen{.program = std::string(menu.program), .path = std::move(found.path)};
    for (const std::string_view arg : menu.dmenu_args) chosen.args.emplace_back(arg);
    chosen.args.emplace_back(menu.prompt_option);
    chosen.args.emplace_back(prompt);
    return chosen;
  }
  return fail(
      "--menu needs a menu program: set menu_command or install fuzzel, wofi, rofi, tofi or "
      "bemenu");
}

Result<std::size_t> choose_line(const MenuProgram& menu, const std::vector<std::string>& lines,
                                std::chrono::nanoseconds limit) {
  const std::string running = fmt::format("running {}", menu.program);
  std::string choices;
  for (const std::string& line : lines) choices += line + "\n";
  // Fed while its answer is read, so that a menu that answers before it
  // has read every line cannot hold us.
  auto run = run_program({.program = menu.program,
                          .path = menu.path,
                          .args = menu.args,
                          .stdin_mode = Stdio::pipe,
                          .stdout_mode = Stdio::pipe,
                          // Its diagnostics are not ours to show.
                          .stderr_mode = Stdio::null,
                          .own_process_group = true,
                          .time_limit = limit,
                          .output_limit = ANSWER_LIMIT},
                         {.bytes = choices}, {.start = running, .wait = running});
  if (!run) return fail(run.error());
  if (run->beyond_bound == ChildStream::standard_output)
    return fail(fmt::format("{} printed more than {} KiB", menu.program, ANSWER_LIMIT >> 10));
  if (run->timed_out())
    return fail(fmt::format("{} made no choice within {} s", menu.program,
                            std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
  if (!run->succeeded()) return fail("selection cancelled");

  std::string_view answer = run->output;
  answer = answer.substr(0, answer.find('\n'));
  if (!answer.empty() && answer.back() == '\r') answer.remove_suffix(1);
  if (answer.empty()) return fail("selection cancelled");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == answer) return i;
  }
  return fail("the menu answered something that is not one of its choices");
}

}  // namespace lumencrop
