// One compositor query.
#include "compositor/hyprctl.h"

#include <string>

#include <fmt/format.h>

#include "compositor/json_values.h"
#include "process/command.h"

namespace lumencrop {

Result<nlohmann::json> hyprctl_json(std::string_view command) {
  // The tool's exit status, its diagnostics and the decoding error are all
  // dropped: whatever went wrong, the user learns only which query failed.
  const CommandOutput output = run_command("hyprctl", {"-j", std::string(command)}, QUERY_TIMEOUT);
  if (output.success) {
    if (auto value = decode_json(output.stdout_text)) return std::move(*value);
  }
  return fail(fmt::format("running/parsing hyprctl {}", command));
}

}  // namespace lumencrop
