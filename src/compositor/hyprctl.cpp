// One compositor query.
#include "compositor/hyprctl.h"

#include <string>

#include <fmt/format.h>

#include "compositor/json_values.h"
#include "logging/logger.h"
#include "process/command.h"

namespace lumencrop {

namespace {

// The last line of the tool's diagnostics that holds anything: the one
// that usually names what went wrong.
std::string_view last_line(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.remove_suffix(1);
  const auto newline = text.find_last_of('\n');
  return newline == std::string_view::npos ? text : text.substr(newline + 1);
}

}  // namespace

Result<nlohmann::json> hyprctl_json(std::string_view command) {
  // The error names only the query that failed; why it failed (the time
  // limit, the tool's exit status and last words, the decoding error) is
  // left to a debug line, for the user who asks.
  const CommandOutput output = run_command("hyprctl", {"-j", std::string(command)}, QUERY_TIMEOUT);
  if (!output.success) {
    std::string message = fmt::format("hyprctl {}: {}", command, output.failure);
    if (const std::string_view line = last_line(output.stderr_text); !line.empty())
      message += fmt::format(", its last line of standard error: {}", line);
    log_event(Level::debug, CAPTURE_TARGET, message);
  } else if (auto value = decode_json(output.stdout_text)) {
    return std::move(*value);
  } else {
    log_event(Level::debug, CAPTURE_TARGET,
              fmt::format("hyprctl {}: its answer is no JSON value: {}", command,
                          json_decoding_error(output.stdout_text)));
  }
  return fail(fmt::format("running/parsing hyprctl {}", command));
}

}  // namespace lumencrop
