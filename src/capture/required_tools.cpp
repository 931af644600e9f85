// The required-tools check.
#include "capture/required_tools.h"

#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "fs/path_search.h"

namespace lumencrop {

// Looks up each required program on PATH and gathers the missing ones before failing, so that a
// single error names them together, in the list's order.
Status check_required_tools(const Environment& env) {
  std::vector<std::string_view> missing;
  for (const auto tool : REQUIRED_TOOLS) {
    if (!exists_on_path(tool, env)) missing.push_back(tool);
  }
  if (missing.empty()) return {};
  return fail(fmt::format("missing required tools: {}", fmt::join(missing, ", ")));
}

}  // namespace lumencrop
