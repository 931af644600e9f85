// PATH lookups.
#include "fs/path_search.h"

#include <string>

#include "fs/file_system.h"

namespace lumencrop {

namespace {

std::string candidate_path(std::string_view entry, std::string_view name) {
  if (entry.empty()) return std::string(name);
  std::string path(entry);
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace

bool exists_on_path(std::string_view name, const Environment& env) {
  const auto search = env.get("PATH");
  if (!search) return false;
  std::string_view rest = *search;
  // Empty entries are kept: "", ":x" and "x::y" all include the current directory.
  for (;;) {
    const auto colon = rest.find(':');
    const std::string candidate = candidate_path(rest.substr(0, colon), name);
    // A NUL byte would silently shorten the path the system sees.
    if (candidate.find('\0') == std::string::npos && path_exists(candidate)) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace lumencrop
