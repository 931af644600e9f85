// user-dirs.dirs texts: the pictures directory read from one never comes from
// anywhere but an XDG_PICTURES_DIR line, is absolute, and is made of that
// line's value (the home directory before it for "$HOME/" values).
#include <string>

#include "config/user_dirs.h"
#include "fuzz_check.h"

namespace {

using namespace lumencrop;

constexpr std::string_view HOME = "/home/fuzz";

// Whether `part` can be had from `whole` by leaving bytes out (the
// backslashes that escape the next character).
bool is_subsequence(std::string_view part, std::string_view whole) {
  std::size_t at = 0;
  for (const char c : part) {
    at = whole.find(c, at);
    if (at == std::string_view::npos) return false;
    ++at;
  }
  return true;
}

// Some XDG_PICTURES_DIR line's quoted value holds `tail`.
bool some_entry_holds(std::string_view text, std::string_view tail) {
  for (std::size_t start = 0; start <= text.size();) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    const auto key = line.find("XDG_PICTURES_DIR");
    const auto equals = line.find('=');
    if (key != std::string_view::npos && equals != std::string_view::npos && key < equals &&
        is_subsequence(tail, line.substr(equals + 1))) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text = lumencrop::fuzz::as_text(data, size);
  const auto pictures = pictures_dir_from_user_dirs(text, std::string(HOME));
  if (!pictures) return 0;
  FUZZ_REQUIRE(!pictures->empty() && pictures->front() == '/');
  FUZZ_REQUIRE(pictures->find('\n') == std::string::npos);
  const std::string home_prefix = std::string(HOME) + "/";
  const bool under_home = pictures->compare(0, home_prefix.size(), home_prefix) == 0;
  // "$HOME/x" gives the home directory and x; "/x" gives /x as it is.
  FUZZ_REQUIRE(some_entry_holds(text, *pictures) ||
               (under_home && some_entry_holds(text, pictures->substr(home_prefix.size()))));
  return 0;
}
