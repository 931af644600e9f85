// Command-line parsing with CLI11, built from a table of option rows.
//
// CLI11 2.1 needs a few corrections to behave as a strict parser: it lets a
// switch take "=value", reads an empty "--opt=" as "take the next argument",
// silently keeps the last of repeated options, and uses its own exit codes.
// Those are caught here so every usage error ends with status 2.
#include "cli/command_line.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "base/utf8.h"
#include "cli/option_row.h"
#include "cli/option_values.h"

namespace lumencrop {

namespace {

constexpr int USAGE_STATUS = 2;

std::string program_name(const std::vector<std::string>& args) {
  if (args.empty() || args.front().empty()) return "lumencrop";
  const std::string& path = args.front();
  const auto slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.empty() ? "lumencrop" : utf8_lossy(name);
}

// Rewrites the forms CLI11 mishandles; throws a usage error for a switch
// given a value.
std::vector<std::string> normalise(const std::vector<std::string>& args,
                                   const std::vector<OptionRow>& rows) {
  std::vector<std::string> out;
  bool options_ended = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg == "--") {
      options_ended = true;
      out.push_back(arg);
      continue;
    }
    bool rewritten = false;
    for (const OptionRow& row : rows) {
      const std::string_view name = row.long_name();
      if (row.is_switch()) {
        if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
            arg[name.size()] == '=') {
          throw CLI::ArgumentMismatch(fmt::format("{}: a switch takes no value", name));
        }
      } else if (arg.size() == name.size() + 1 && arg.compare(0, name.size(), name) == 0 &&
                 arg.back() == '=') {
        // "--opt=" is an empty value, not a request for the next argument.
        out.emplace_back(name);
        out.emplace_back();
        rewritten = true;
      }
    }
    if (!rewritten) out.push_back(arg);
  }
  // CLI11 takes arguments last to first.
  return {out.rbegin(), out.rend()};
}

std::string usage_line(const std::string& name) {
  return fmt::format("Usage: {} [OPTIONS] MODE", name);
}

// The parser of one run: CLI11's app with the mode and every option of the
// definition, the run's own switches bound to the record, each value read
// once into its change, applied when every rule has passed.
class Parser {
 public:
  // `args` tells whether a standalone option is asked for, in which case
  // the MODE is not required.
  Parser(const std::string& name, const CommandLineDefinition& definition,
         const std::vector<std::string>& args)
      : app_{"Screenshot utility for the lumen ecosystem", name}, definition_(definition) {
    app_.set_help_flag("-h,--help", "Print help");
    app_.set_version_flag("-V,--version", "lumencrop " LUMENCROP_VERSION, "Print version");
    app_.failure_message([name](const CLI::App*, const CLI::Error& e) {
      return fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.\n", e.what(),
                         usage_line(name));
    });
    std::string footer = "Modes:";
    for (const auto& info : MODES) footer += fmt::format("\n  {:<15} {}", info.value, info.help);
    app_.footer(footer);
    add_mode(standalone_asked(args));
    for (const OptionRow& row : definition_.options) add_option(row);
  }

  // The record, or the status help, version or a usage error ends with.
  tl::expected<Cli, int> parse(const std::vector<std::string>& args, std::ostream& out,
                               std::ostream& err) {
    try {
      std::vector<std::string> rest = normalise(args, definition_.options);
      app_.parse(rest);
      check_rules();
    } catch (const CLI::ParseError& e) {
      const int status = app_.exit(e, out, err);
      return tl::unexpected(status == 0 ? 0 : USAGE_STATUS);
    }
    // Each option given makes its change once, in the table's order.
    for (const OptionRow& row : definition_.options) {
      const std::string_view name = row.long_name();
      if (!given(name)) continue;
      if (row.turn_on != nullptr) {
        cli_.changes.emplace_back(row.turn_on);
      } else if (row.store != nullptr) {
        row.store(cli_, values_[name]);
      } else if (row.read != nullptr) {
        auto change = changes_.find(name);
        if (change != changes_.end()) {
          cli_.changes.push_back(std::move(change->second));
        } else if (auto read = row.read(values_[name])) {
          // CLI11 ran no validator on this value.
          cli_.changes.push_back(std::move(*read));
        }
      }
    }
    return cli_;
  }

 private:
  // Whether an argument before "--" names a standalone option. Marked
  // required, the MODE shows as such in help and CLI11 reports it missing;
  // check_standalone has the last word either way.
  bool standalone_asked(const std::vector<std::string>& args) const {
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
      for (const StandaloneRule& rule : definition_.standalone) {
        if (args[i] == rule.option) return true;
      }
    }
    return false;
  }

  void add_mode(bool standalone) {
    const CLI::Validator utf8_only(utf8_check, "", "UTF-8");
    const auto modes = values_of(MODES);
    mode_ = app_.add_option("MODE", mode_text_, "Capture mode");
    if (!standalone) mode_->required();
    mode_->type_name(choice_list(modes))
        ->check(utf8_only)
        ->check(CLI::Validator([modes](std::string& value) { return one_of(modes, value); }, "",
                               "MODE"));
  }

  void add_option(const OptionRow& row) {
    const std::string names(row.names);
    CLI::Option* opt = nullptr;
    if (row.is_switch()) {
      bool& seen = row.flag != nullptr ? cli_.*row.flag : switches_[row.long_name()];
      opt = app_.add_flag(names, seen, std::string(row.help));
      opt->disable_flag_override();
    } else {
      opt = app_.add_option(names, values_[row.long_name()], std::string(row.help))
                ->type_name(row.value_name);
      if (row.read != nullptr) {
        // The value is read here, once: its change is kept for when every
        // rule has passed.
        opt->check(CLI::Validator(
            [this, read = row.read, name = row.long_name()](std::string& value) {
              auto change = read(value);
              if (!change) return std::move(change.error());
              changes_[name] = std::move(*change);
              return std::string();
            },
            "", row.value_name));
      }
    }
    opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    options_[row.long_name()] = opt;
  }

  bool given(std::string_view name) const { return options_.at(name)->count() > 0; }
  std::string shown(std::string_view name) const { return options_.at(name)->get_name(); }

  // The standalone option given, if any; a MODE or an option beside it
  // that is not its companion is a usage error, as is no MODE without it.
  const StandaloneRule* check_standalone() const {
    for (const StandaloneRule& rule : definition_.standalone) {
      if (!given(rule.option)) continue;
      if (mode_->count() > 0) throw CLI::ExcludesError(shown(rule.option), mode_->get_name());
      for (const OptionRow& row : definition_.options) {
        const std::string_view name = row.long_name();
        if (name == rule.option || !given(name) ||
            std::find(rule.companions.begin(), rule.companions.end(), name) !=
                rule.companions.end())
          continue;
        throw CLI::ExcludesError(shown(rule.option), shown(name));
      }
      return &rule;
    }
    if (mode_->count() == 0) throw CLI::RequiredError(mode_->get_name());
    return nullptr;
  }

  // What CLI11 does not check itself, in this order: a missing MODE or a
  // standalone option with company, an option given twice, two options that
  // exclude each other, an option without the one it needs, an option
  // outside its modes, an empty value where one is required.
  void check_rules() {
    const bool standalone = check_standalone() != nullptr;
    for (const OptionRow& row : definition_.options) {
      if (options_.at(row.long_name())->count() > 1)
        throw CLI::ArgumentMismatch(
            fmt::format("{}: cannot be used multiple times", shown(row.long_name())));
    }
    for (const ExclusionRule& rule : definition_.exclusions) {
      if (!given(rule.first) || !given(rule.second)) continue;
      if (rule.conflict == Conflict::not_together)
        throw CLI::ArgumentMismatch(
            fmt::format("{}: cannot be used with {}", shown(rule.first), shown(rule.second)));
      throw CLI::ExcludesError(shown(rule.first), shown(rule.second));
    }
    for (const RequirementRule& rule : definition_.requirements) {
      if (given(rule.option) && !given(rule.needs))
        throw CLI::RequiresError(shown(rule.option), shown(rule.needs));
    }
    if (!standalone) cli_.mode = *mode_from_value(mode_text_);
    for (const ModeRule& rule : definition_.mode_rules) {
      if (standalone) break;
      if (given(rule.option) &&
          std::find(rule.modes.begin(), rule.modes.end(), cli_.mode) == rule.modes.end())
        throw CLI::ArgumentMismatch(
            fmt::format("{} works only in {}", shown(rule.option), rule.where));
    }
    for (const OptionRow& row : definition_.options) {
      if (row.refuse_empty && given(row.long_name()) && values_[row.long_name()].empty())
        throw CLI::ArgumentMismatch(
            fmt::format("{}: a value is required but none was supplied", shown(row.long_name())));
    }
  }

  CLI::App app_;
  const CommandLineDefinition& definition_;
  Cli cli_;
  std::string mode_text_;
  CLI::Option* mode_ = nullptr;
  // The text of each option with a value, by its long name.
  std::map<std::string_view, std::string> values_;
  std::map<std::string_view, CLI::Option*> options_;
  // What each switch of a setting was given, by its long name; each
  // option's value read into its change.
  std::map<std::string_view, bool> switches_;
  std::map<std::string_view, SettingChange> changes_;
};

}  // namespace

tl::expected<Cli, int> parse_command_line(const std::vector<std::string>& args,
                                          const CommandLineDefinition& definition,
                                          std::ostream& out, std::ostream& err) {
  Parser parser(program_name(args), definition, args);
  return parser.parse(args, out, err);
}

}  // namespace lumencrop
