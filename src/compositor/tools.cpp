// PATH lookups.
#include "compositor/tools.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace lumencrop {

namespace {

std::string candidate_path(std::string_view entry, std::string_view name) {
  if (entry.empty()) return std::string(name);
  std::string path(entry);
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

bool exists(const std::string& path) {
  // A NUL byte would silently shorten the path the system sees.
  if (path.find('\0') != std::string::npos) return false;
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

bool tool_available(std::string_view name, const Environment& env) {
  const auto search = env.get("PATH");
  if (!search) return false;
  std::string_view rest = *search;
  // Empty entries are kept: "", ":x" and "x::y" all include the current directory.
  for (;;) {
    const auto colon = rest.find(':');
    if (exists(candidate_path(rest.substr(0, colon), name))) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

Status check_required_tools(const Environment& env) {
  std::vector<std::string_view> missing;
  for (const auto tool : REQUIRED_TOOLS) {
    if (!tool_available(tool, env)) missing.push_back(tool);
  }
  if (missing.empty()) return {};
  return fail(fmt::format("missing required tools: {}", fmt::join(missing, ", ")));
}

}  // namespace lumencrop
