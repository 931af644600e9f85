// The command line: one capture mode and the options that adjust a run.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "base/paths.h"
#include "capture/mode.h"
#include "config/settings.h"

namespace lumencrop {

// A change an option makes to the settings, applied over the
// configuration's.
using SettingChange = std::function<void(Settings&)>;

// What the command line asks for: the mode, the run's own options, and the
// changes the other options make to the settings, in the table's order.
struct Cli {
  Mode mode = Mode::region;
  std::optional<Path> config{};  // raw bytes, never empty
  bool check_config = false;     // show the configuration as read instead of capturing; no mode
  bool stop = false;             // stop the recording in progress; no mode
  std::vector<SettingChange> changes{};

  // `settings` with every change applied.
  Settings applied_to(Settings settings) const {
    for (const SettingChange& change : changes) change(settings);
    return settings;
  }
};

struct CommandLineDefinition;

// Parses the process arguments (the program's path first) by `definition`'s
// options and rules. Help and version go to `out`, usage errors to `err`; in
// those cases the result is the exit status the process must end with (0 or
// 2) instead of a Cli.
tl::expected<Cli, int> parse_command_line(const std::vector<std::string>& args,
                                          const CommandLineDefinition& definition,
                                          std::ostream& out, std::ostream& err);

}  // namespace lumencrop
