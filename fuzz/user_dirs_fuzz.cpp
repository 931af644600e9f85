// user-dirs.dirs texts: the pictures directory read from one is what an
// independent reading of the last XDG_PICTURES_DIR line that counts gives,
// and is absolute.
#include <optional>
#include <string>

#include "directories/user_dirs.h"
#include "fuzz_check.h"

namespace {

using namespace lumencrop;

constexpr std::string_view HOME = "/home/fuzz";

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// The line's value without blanks around it, when the line is an
// XDG_PICTURES_DIR entry (key, blanks allowed around it, then "=").
std::optional<std::string_view> entry_value(std::string_view line) {
  const auto equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  std::size_t key_begin = 0;
  std::size_t key_end = equals;
  while (key_begin < key_end && is_blank(line[key_begin])) ++key_begin;
  while (key_end > key_begin && is_blank(line[key_end - 1])) --key_end;
  if (line.substr(key_begin, key_end - key_begin) != "XDG_PICTURES_DIR") return std::nullopt;
  std::size_t begin = equals + 1;
  std::size_t end = line.size();
  while (begin < end && is_blank(line[begin])) ++begin;
  while (end > begin && is_blank(line[end - 1])) --end;
  return line.substr(begin, end - begin);
}

// Backslashes dropped, each keeping the character after it; one at the very
// end has none to keep and stays.
std::string literal(std::string_view text) {
  std::string out;
  bool escaped = false;
  for (const char c : text) {
    if (c == '\\' && !escaped) {
      escaped = true;
      continue;
    }
    out += c;
    escaped = false;
  }
  if (escaped) out += '\\';
  return out;
}

// What a line decides: nothing when it does not count; otherwise the
// directory, or none for a disabled entry.
std::optional<std::optional<std::string>> decision(std::string_view line) {
  const auto quoted = entry_value(line);
  if (!quoted || quoted->size() < 2 || quoted->front() != '"' || quoted->back() != '"') {
    return std::nullopt;
  }
  const std::string_view value = quoted->substr(1, quoted->size() - 2);
  if (value == "$HOME/") return std::optional<std::string>();
  if (value.rfind("$HOME/", 0) == 0) {
    // Joined with the home directory; a rest that is itself absolute
    // replaces it.
    const std::string rest = literal(value.substr(6));
    return std::optional<std::string>(rest.front() == '/' ? rest : std::string(HOME) + "/" + rest);
  }
  if (!value.empty() && value.front() == '/') return std::optional<std::string>(literal(value));
  return std::nullopt;
}

// The decision of the last line that makes one, read from the end.
std::optional<std::string> expected_pictures(std::string_view text) {
  std::size_t end = text.size();
  for (;;) {
    const auto newline = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
    const std::size_t begin = newline == std::string_view::npos ? 0 : newline + 1;
    if (auto decided = decision(text.substr(begin, end - begin))) return *decided;
    if (newline == std::string_view::npos) return std::nullopt;
    end = newline;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text = lumencrop::fuzz::as_text(data, size);
  const auto pictures = pictures_dir_from_user_dirs(text, std::string(HOME));
  FUZZ_REQUIRE(pictures == expected_pictures(text));
  if (pictures) FUZZ_REQUIRE(!pictures->empty() && pictures->front() == '/');
  return 0;
}
