// What the command-line parser is built from: one row per option, and the
// rules that tie two options together or an option to modes. The rows
// themselves are the settings table's; the parser knows no option by name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "capture/mode.h"
#include "cli/command_line.h"

namespace lumencrop {

// Reads an option's value once: the change it makes to the settings, or
// the message for a value that breaks the option's rule.
using ValueRead = tl::expected<SettingChange, std::string> (*)(const std::string& value);
// Puts the value of one of the run's own options into the record.
using ValueStore = void (*)(Cli& cli, const std::string& value);
// What a switch of a setting does: turns its field on.
using SwitchOn = void (*)(Settings& settings);

// What a shell offers where the option's value is typed.
enum class ValueCompletion { nothing, directory, file, monitors, choices };

// A switch names what it turns on: a setting's field (`turn_on`) or one of
// the run's own (`flag`: --check-config, --stop). An option with a value
// names its type and how its value is read into the setting it replaces
// (`read`), or where the run's own goes (`store`: --config), and what a
// shell offers for it.
struct OptionRow {
  std::string_view names;  // CLI11's form: "-c,--clipboard-only"
  std::string_view help;
  SwitchOn turn_on = nullptr;  // switches of a setting
  bool Cli::*flag = nullptr;   // switches of the run itself
  std::string value_name{};    // options with a value only
  ValueRead read = nullptr;
  ValueStore store = nullptr;
  bool refuse_empty = false;  // an empty value is a usage error
  ValueCompletion completion = ValueCompletion::nothing;
  std::vector<std::string_view> choices{};  // with ValueCompletion::choices

  bool is_switch() const { return turn_on != nullptr || flag != nullptr; }
  // "--clipboard-only": the last of the names.
  std::string_view long_name() const { return names.substr(names.find_last_of(',') + 1); }
  // "-c", or empty when the option has no short name.
  std::string_view short_name() const {
    const auto comma = names.find(',');
    return comma == std::string_view::npos ? std::string_view() : names.substr(0, comma);
  }
};

// How a rule between two options is told when both are given.
enum class Conflict {
  excludes,      // "--raw excludes --clipboard-only"
  not_together,  // "--delay: cannot be used with --freeze"
};

// Two options, by long name, that cannot be given together.
struct ExclusionRule {
  std::string_view first;
  std::string_view second;
  Conflict conflict = Conflict::excludes;
};

// An option, by long name, that belongs to the modes it refines.
struct ModeRule {
  std::string_view option;
  std::vector<Mode> modes;
  std::string where;  // "the region mode"
};

// An option, by long name, that asks for something other than a capture:
// given, no MODE is taken, and no option but its companions.
struct StandaloneRule {
  std::string_view option;
  std::vector<std::string_view> companions;
};

// An option, by long name, that means something only beside another.
struct RequirementRule {
  std::string_view option;
  std::string_view needs;
};

struct CommandLineDefinition {
  std::vector<OptionRow> options{};  // in the order help lists them
  std::vector<ExclusionRule> exclusions{};
  std::vector<ModeRule> mode_rules{};
  std::vector<StandaloneRule> standalone{};
  std::vector<RequirementRule> requirements{};
};

}  // namespace lumencrop
