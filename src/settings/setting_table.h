// Every setting of lumencrop, one row each: its configuration key, its
// command-line option, or both. The command line and the configuration
// decoder are built from these rows; help, the manual pages, the shell
// completions and the example configuration are checked against them.
#pragma once

#include <optional>
#include <vector>

#include "cli/option_row.h"
#include "config/config_key.h"

namespace lumencrop {

struct Setting {
  std::optional<ConfigKey> key{};     // its config.toml key, if it has one
  std::optional<OptionRow> option{};  // its command-line option, if it has one
};

// The rows, options in the order help lists them.
const std::vector<Setting>& setting_table();

// The configuration's keys, in the table's order.
const std::vector<ConfigKey>& config_keys();

// The command line: the table's options and the rules between them.
const CommandLineDefinition& command_line_definition();

}  // namespace lumencrop
