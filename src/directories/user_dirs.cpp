// Parsing of user-dirs.dirs.
#include "directories/user_dirs.h"

namespace lumencrop {

namespace {

// Walks the text line by line and keeps the last decision about the pictures directory. The line
// reader's nested optional separates a line that decides nothing, which leaves an earlier path
// standing, from one that disables the directory, which clears it.
constexpr std::string_view PICTURES_KEY = "XDG_PICTURES_DIR";
constexpr std::string_view HOME_PREFIX = "$HOME/";

std::string_view trim_blanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The backslash is dropped and the character after it kept, so `a\"b` gives `a"b`; a backslash at
// the very end stays, having nothing to escape.
std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// What one line says about the pictures directory: nothing (not an entry,
// or a value we cannot use), or a decision, where a decision of "none"
// disables the directory.
std::optional<std::optional<Path>> read_line(std::string_view line, const Path& home) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  if (trim_blanks(line.substr(0, equals)) != PICTURES_KEY) return std::nullopt;
  const std::string_view quoted = trim_blanks(line.substr(equals + 1));
  // A lone quote is both front and back; without the size test, size() - 2 below would wrap
  // around.
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
  const std::string_view value = quoted.substr(1, quoted.size() - 2);
  // Must come before the prefix test, which this value would also pass, giving the home directory
  // itself.
  if (value == HOME_PREFIX) return std::optional<Path>();
  if (value.substr(0, HOME_PREFIX.size()) == HOME_PREFIX)
    return std::optional<Path>(join_path(home, unescape(value.substr(HOME_PREFIX.size()))));
  if (!value.empty() && value.front() == '/') return std::optional<Path>(unescape(value));
  return std::nullopt;
}

}  // namespace

std::optional<Path> pictures_dir_from_user_dirs(std::string_view text, const Path& home) {
  std::optional<Path> pictures;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (auto decision = read_line(text.substr(start, end - start), home))
      pictures = std::move(*decision);
    // After the last line `end` is text.size(), so this steps past it and ends the loop: "a\nb"
    // gives starts 0, 2 and 4.
    start = end + 1;
  }
  return pictures;
}

}  // namespace lumencrop
