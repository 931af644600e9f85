// Command-line definition and parsing with CLI11.
//
// CLI11 2.1 needs a few corrections to behave as a strict parser: it lets a
// switch take "=value", reads an empty "--opt=" as "take the next argument",
// silently keeps the last of repeated options, and uses its own exit codes.
// Those are caught here so every usage error ends with status 2.
#include "cli/command_line.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string_view>
#include <tuple>
#include <utility>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "cli/seconds.h"
#include "utf8.h"

namespace lumencrop {

namespace {

constexpr int USAGE_STATUS = 2;

constexpr std::chrono::seconds LONGEST_DELAY{600};

std::string program_name(const std::vector<std::string>& args) {
  if (args.empty() || args.front().empty()) return "lumencrop";
  const std::string& path = args.front();
  const auto slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.empty() ? "lumencrop" : utf8_lossy(name);
}

// The values of a table of choices, joined by `separator`.
template <typename Table>
std::string joined_values(const Table& table, std::string_view separator) {
  std::string out;
  for (const auto& info : table) {
    if (!out.empty()) out += separator;
    out += info.value;
  }
  return out;
}

// "{a,b,c}", as help shows the choices.
template <typename Table>
std::string choice_list(const Table& table) {
  return "{" + joined_values(table, ",") + "}";
}

// Empty when `value` is one of the values of `table`, else the message.
template <typename Table>
std::string one_of(const Table& table, const std::string& value) {
  for (const auto& info : table) {
    if (info.value == value) return {};
  }
  return fmt::format("invalid value '{}' (possible values: {})", value, joined_values(table, ", "));
}

// A rectangle given on the command line: slurp's text form with a width and
// a height of at least 1.
std::optional<Geometry> parse_given_geometry(std::string_view text) {
  auto geometry = parse_geometry(text);
  if (!geometry || geometry->width < 1 || geometry->height < 1) return std::nullopt;
  return *geometry;
}

// The rule an option's value must meet: empty when it does, else the
// message for it.
using ValueCheck = std::string (*)(const std::string& value);
// Puts a checked value into the record.
using ValueStore = void (*)(Cli& cli, const std::string& value);

std::string utf8_check(const std::string& value) {
  return is_valid_utf8(value) ? std::string() : "the value is not valid UTF-8";
}

// Every option, in the order help lists them. A switch names the field it
// sets; an option with a value names its type, its rule and where it goes.
struct OptionRow {
  std::string_view names;  // CLI11's form: "-c,--clipboard-only"
  std::string_view help;
  bool Cli::*flag = nullptr;  // switches only
  std::string value_name{};   // options with a value only
  ValueCheck check = nullptr;
  ValueStore store = nullptr;
  bool refuse_empty = false;  // an empty value is a usage error

  bool is_switch() const { return flag != nullptr; }
  // "--clipboard-only": the last of the names.
  std::string_view long_name() const { return names.substr(names.find_last_of(',') + 1); }
};

const std::vector<OptionRow>& option_rows() {
  static const std::vector<OptionRow> rows{
      {.names = "-c,--clipboard-only",
       .help = "Copy to clipboard only, don't save to disk",
       .flag = &Cli::clipboard_only},
      {.names = "-s,--silent", .help = "Suppress notifications", .flag = &Cli::silent},
      {.names = "-z,--freeze",
       .help = "Freeze screen during selection (requires hyprpicker)",
       .flag = &Cli::freeze},
      {.names = "--cursor", .help = "Include the mouse pointer in the shot", .flag = &Cli::cursor},
      {.names = "-o,--output-dir",
       .help = "Override save directory from config",
       .value_name = "DIR",
       .store = [](Cli& cli, const std::string& value) { cli.output_dir = value; },
       .refuse_empty = true},
      {.names = "-f,--filename",
       .help = "Override output filename (without path)",
       .value_name = "NAME",
       .check = utf8_check,
       .store = [](Cli& cli, const std::string& value) { cli.filename = value; }},
      {.names = "--config",
       .help = "Path to config file",
       .value_name = "FILE",
       .store = [](Cli& cli, const std::string& value) { cli.config = value; },
       .refuse_empty = true},
      {.names = "-d,--delay",
       .help = "Wait SECONDS before capturing, without freezing",
       .value_name = "SECONDS",
       .check = [](const std::string& value) -> std::string {
         if (parse_seconds(value, LONGEST_DELAY)) return {};
         return fmt::format("invalid value '{}' (expected a number of seconds from 0 to {})", value,
                            LONGEST_DELAY.count());
       },
       .store = [](Cli& cli,
                   const std::string& value) { cli.delay = parse_seconds(value, LONGEST_DELAY); }},
      {.names = "--raw",
       .help = "Write the PNG to standard output only (no file, clipboard or notification)",
       .flag = &Cli::raw},
      {.names = "-p,--print-path",
       .help = "Print the saved file's path on standard output",
       .flag = &Cli::print_path},
      {.names = "-e,--edit",
       .help = "Open the saved file with edit_command from the config",
       .flag = &Cli::edit},
      {.names = "-w,--window-only",
       .help = "Capture the window alone, as its application drew it (window and active-window "
               "modes)",
       .flag = &Cli::window_only},
      {.names = "-m,--monitor",
       .help = "Capture the monitor NAME without a click (output mode)",
       .value_name = "NAME",
       .check = utf8_check,
       .store = [](Cli& cli, const std::string& value) { cli.monitor = value; },
       .refuse_empty = true},
      {.names = "-g,--geometry",
       .help = "Capture the rectangle X,Y WxH without selecting (region mode)",
       .value_name = "GEOMETRY",
       .check = [](const std::string& value) -> std::string {
         if (parse_given_geometry(value)) return {};
         return fmt::format(
             "invalid value '{}' (expected \"X,Y WxH\" with a width and height of at least 1)",
             value);
       },
       .store = [](Cli& cli,
                   const std::string& value) { cli.geometry = parse_given_geometry(value); }},
      {.names = "--last-region",
       .help = "Capture the last region-mode rectangle again, without selecting (region mode)",
       .flag = &Cli::last_region},
      {.names = "--ocr",
       .help = "Copy the text in the shot (read by tesseract) instead of the image",
       .flag = &Cli::ocr},
      {.names = "--qr",
       .help = "Copy the QR codes and barcodes in the shot (read by zbarimg) instead of the image",
       .flag = &Cli::qr},
      {.names = "-t,--type",
       .help = "Store the image as png (the default), jpeg or ppm",
       .value_name = choice_list(IMAGE_TYPES),
       .check = [](const std::string& value) { return one_of(IMAGE_TYPES, value); },
       .store = [](Cli& cli,
                   const std::string& value) { cli.image_type = image_type_from_value(value); }},
      {.names = "--png-encoder",
       .help = "Write PNG shots with grim (the default) or with lumencrop's faster encoder",
       // The choices are in the help line; listed here they would not fit.
       .value_name = "ENCODER",
       .check = [](const std::string& value) { return one_of(PNG_ENCODERS, value); },
       .store = [](Cli& cli,
                   const std::string& value) { cli.png_encoder = png_encoder_from_value(value); }},
  };
  return rows;
}

// Rewrites the forms CLI11 mishandles; throws a usage error for a switch
// given a value.
std::vector<std::string> normalise(const std::vector<std::string>& args) {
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
    for (const OptionRow& row : option_rows()) {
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

}  // namespace

tl::expected<Cli, int> parse_command_line(const std::vector<std::string>& args, std::ostream& out,
                                          std::ostream& err) {
  const std::string name = program_name(args);
  CLI::App app{"Screenshot utility for the lumen ecosystem", name};
  app.set_help_flag("-h,--help", "Print help");
  app.set_version_flag("-V,--version", "lumencrop " LUMENCROP_VERSION, "Print version");
  app.failure_message([name](const CLI::App*, const CLI::Error& e) {
    return fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.\n", e.what(),
                       usage_line(name));
  });

  std::string footer = "Modes:";
  for (const auto& info : MODES) {
    footer += fmt::format("\n  {:<15} {}", info.value, info.help);
  }
  app.footer(footer);

  Cli cli;
  std::string mode_text;
  // The text of each option with a value, by its long name.
  std::map<std::string_view, std::string> values;
  std::map<std::string_view, CLI::Option*> options;

  const CLI::Validator utf8_only(utf8_check, "", "UTF-8");
  app.add_option("MODE", mode_text, "Capture mode")
      ->required()
      ->type_name(choice_list(MODES))
      ->check(utf8_only)
      ->check(CLI::Validator([](std::string& value) { return one_of(MODES, value); }, "", "MODE"));
  for (const OptionRow& row : option_rows()) {
    const std::string names(row.names);
    CLI::Option* opt = nullptr;
    if (row.is_switch()) {
      opt = app.add_flag(names, cli.*row.flag, std::string(row.help));
      opt->disable_flag_override();
    } else {
      opt = app.add_option(names, values[row.long_name()], std::string(row.help))
                ->type_name(row.value_name);
      if (row.check != nullptr) {
        opt->check(CLI::Validator([check = row.check](std::string& value) { return check(value); },
                                  "", row.value_name));
      }
    }
    opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    options[row.long_name()] = opt;
  }
  const auto given = [&options](std::string_view name) { return options.at(name)->count() > 0; };

  // What --raw leaves out cannot be asked for beside it; the path and the
  // editor need a saved file. Checked after parsing rather than declared,
  // so that help keeps one line of text per option.
  constexpr std::array<std::pair<std::string_view, std::string_view>, 19> exclusions{
      {{"--raw", "--clipboard-only"},
       {"--raw", "--output-dir"},
       {"--raw", "--filename"},
       {"--raw", "--print-path"},
       {"--raw", "--edit"},
       {"--print-path", "--clipboard-only"},
       {"--edit", "--clipboard-only"},
       {"--last-region", "--geometry"},
       // The text read from a shot is no file and no image.
       {"--ocr", "--qr"},
       {"--ocr", "--print-path"},
       {"--ocr", "--edit"},
       {"--ocr", "--filename"},
       {"--ocr", "--output-dir"},
       {"--ocr", "--type"},
       {"--qr", "--print-path"},
       {"--qr", "--edit"},
       {"--qr", "--filename"},
       {"--qr", "--output-dir"},
       {"--qr", "--type"}}};

  // Options that choose the target belong to the modes they refine.
  const std::array<std::tuple<std::string_view, std::vector<Mode>, std::string_view>, 4> mode_bound{
      {
          {"--window-only",
           {Mode::window, Mode::active_window},
           "the window and active-window modes"},
          {"--monitor", {Mode::output}, "the output mode"},
          {"--geometry", {Mode::region}, "the region mode"},
          {"--last-region", {Mode::region}, "the region mode"},
      }};

  try {
    std::vector<std::string> rest = normalise(args);
    app.parse(rest);
    for (const OptionRow& row : option_rows()) {
      if (const CLI::Option* opt = options.at(row.long_name()); opt->count() > 1) {
        throw CLI::ArgumentMismatch(
            fmt::format("{}: cannot be used multiple times", opt->get_name()));
      }
    }
    // A delayed shot shows the screen as it is when the wait ends.
    if (given("--delay") && given("--freeze"))
      throw CLI::ArgumentMismatch("--delay: cannot be used with --freeze");
    for (const auto& [first, second] : exclusions) {
      if (given(first) && given(second))
        throw CLI::ExcludesError(options.at(first)->get_name(), options.at(second)->get_name());
    }
    cli.mode = *mode_from_value(mode_text);
    for (const auto& [name, modes, where] : mode_bound) {
      if (given(name) && std::find(modes.begin(), modes.end(), cli.mode) == modes.end())
        throw CLI::ArgumentMismatch(
            fmt::format("{} works only in {}", options.at(name)->get_name(), where));
    }
    for (const OptionRow& row : option_rows()) {
      if (row.refuse_empty && given(row.long_name()) && values[row.long_name()].empty()) {
        throw CLI::ArgumentMismatch(fmt::format("{}: a value is required but none was supplied",
                                                options.at(row.long_name())->get_name()));
      }
    }
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e, out, err);
    return tl::unexpected(status == 0 ? 0 : USAGE_STATUS);
  }

  for (const OptionRow& row : option_rows()) {
    if (!row.is_switch() && given(row.long_name())) row.store(cli, values[row.long_name()]);
  }
  return cli;
}

}  // namespace lumencrop
