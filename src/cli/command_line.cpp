// Command-line definition and parsing with CLI11.
//
// CLI11 2.1 needs a few corrections to behave as a strict parser: it lets a
// switch take "=value", reads an empty "--opt=" as "take the next argument",
// silently keeps the last of repeated options, and uses its own exit codes.
// Those are caught here so every usage error ends with status 2.
#include "cli/command_line.h"

#include <algorithm>
#include <array>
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

constexpr std::array<std::string_view, 8> SWITCHES{
    "--clipboard-only", "--silent", "--freeze",     "--cursor", "--raw",
    "--print-path",     "--edit",   "--window-only"};
constexpr std::array<std::string_view, 7> VALUED_OPTIONS{
    "--output-dir", "--filename", "--config", "--delay", "--monitor", "--geometry", "--type"};
constexpr std::chrono::seconds LONGEST_DELAY{600};

std::string program_name(const std::vector<std::string>& args) {
  if (args.empty() || args.front().empty()) return "lumencrop";
  const std::string& path = args.front();
  const auto slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.empty() ? "lumencrop" : utf8_lossy(name);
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
    for (const auto sw : SWITCHES) {
      if (arg.size() > sw.size() && arg.compare(0, sw.size(), sw) == 0 && arg[sw.size()] == '=') {
        throw CLI::ArgumentMismatch(fmt::format("{}: a switch takes no value", sw));
      }
    }
    bool rewritten = false;
    for (const auto opt : VALUED_OPTIONS) {
      // "--opt=" is an empty value, not a request for the next argument.
      if (arg.size() == opt.size() + 1 && arg.compare(0, opt.size(), opt) == 0 &&
          arg.back() == '=') {
        out.emplace_back(opt);
        out.emplace_back();
        rewritten = true;
      }
    }
    if (!rewritten) out.push_back(arg);
  }
  // CLI11 takes arguments last to first.
  return {out.rbegin(), out.rend()};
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

// Accepts exactly the values of `table`, a global table of choices.
template <typename Table>
CLI::Validator one_of(const Table& table, std::string name) {
  return CLI::Validator(
      [&table](std::string& value) -> std::string {
        for (const auto& info : table) {
          if (info.value == value) return {};
        }
        return fmt::format("invalid value '{}' (possible values: {})", value,
                           joined_values(table, ", "));
      },
      "", std::move(name));
}

// A rectangle given on the command line: slurp's text form with a width and
// a height of at least 1.
std::optional<Geometry> parse_given_geometry(std::string_view text) {
  auto geometry = parse_geometry(text);
  if (!geometry || geometry->width < 1 || geometry->height < 1) return std::nullopt;
  return *geometry;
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

  std::string mode_text;
  bool clipboard_only = false, silent = false, freeze = false, cursor = false;
  bool raw = false, print_path = false, edit = false, window_only = false;
  std::string output_dir, filename, config, delay, monitor, geometry, type;

  const CLI::Validator utf8_only(
      [](std::string& value) -> std::string {
        return is_valid_utf8(value) ? std::string() : "the value is not valid UTF-8";
      },
      "", "UTF-8");
  const CLI::Validator known_mode = one_of(MODES, "MODE");

  const CLI::Validator seconds(
      [](std::string& value) -> std::string {
        if (parse_seconds(value, LONGEST_DELAY)) return {};
        return fmt::format("invalid value '{}' (expected a number of seconds from 0 to {})", value,
                           LONGEST_DELAY.count());
      },
      "", "SECONDS");

  const CLI::Validator rectangle(
      [](std::string& value) -> std::string {
        if (parse_given_geometry(value)) return {};
        return fmt::format(
            "invalid value '{}' (expected \"X,Y WxH\" with a width and height of at least 1)",
            value);
      },
      "", "GEOMETRY");
  const CLI::Validator known_type = one_of(IMAGE_TYPES, "TYPE");

  app.add_option("MODE", mode_text, "Capture mode")
      ->required()
      ->type_name(choice_list(MODES))
      ->check(utf8_only)
      ->check(known_mode);
  auto* clipboard_opt = app.add_flag("-c,--clipboard-only", clipboard_only,
                                     "Copy to clipboard only, don't save to disk");
  auto* silent_opt = app.add_flag("-s,--silent", silent, "Suppress notifications");
  auto* freeze_opt =
      app.add_flag("-z,--freeze", freeze, "Freeze screen during selection (requires hyprpicker)");
  auto* cursor_opt = app.add_flag("--cursor", cursor, "Include the mouse pointer in the shot");
  auto* output_opt =
      app.add_option("-o,--output-dir", output_dir, "Override save directory from config")
          ->type_name("DIR");
  auto* filename_opt =
      app.add_option("-f,--filename", filename, "Override output filename (without path)")
          ->type_name("NAME")
          ->check(utf8_only);
  auto* config_opt = app.add_option("--config", config, "Path to config file")->type_name("FILE");
  auto* delay_opt =
      app.add_option("-d,--delay", delay, "Wait SECONDS before capturing, without freezing")
          ->type_name("SECONDS")
          ->check(seconds);
  auto* raw_opt = app.add_flag(
      "--raw", raw, "Write the PNG to standard output only (no file, clipboard or notification)");
  auto* print_path_opt =
      app.add_flag("-p,--print-path", print_path, "Print the saved file's path on standard output");
  auto* edit_opt =
      app.add_flag("-e,--edit", edit, "Open the saved file with edit_command from the config");
  auto* window_only_opt = app.add_flag(
      "-w,--window-only", window_only,
      "Capture the window alone, as its application drew it (window and active-window modes)");
  auto* monitor_opt = app.add_option("-m,--monitor", monitor,
                                     "Capture the monitor NAME without a click (output mode)")
                          ->type_name("NAME")
                          ->check(utf8_only);
  auto* geometry_opt =
      app.add_option("-g,--geometry", geometry,
                     "Capture the rectangle X,Y WxH without selecting (region mode)")
          ->type_name("GEOMETRY")
          ->check(rectangle);
  auto* type_opt =
      app.add_option("-t,--type", type, "Store the image as png (the default), jpeg or ppm")
          ->type_name(choice_list(IMAGE_TYPES))
          ->check(known_type);
  // What --raw leaves out cannot be asked for beside it; the path and the
  // editor need a saved file. Checked after parsing rather than declared,
  // so that help keeps one line of text per option.
  const std::array<std::pair<CLI::Option*, CLI::Option*>, 7> exclusions{
      {{raw_opt, clipboard_opt},
       {raw_opt, output_opt},
       {raw_opt, filename_opt},
       {raw_opt, print_path_opt},
       {raw_opt, edit_opt},
       {print_path_opt, clipboard_opt},
       {edit_opt, clipboard_opt}}};

  // Options that choose the target belong to the modes they refine.
  const std::array<std::tuple<CLI::Option*, std::vector<Mode>, std::string_view>, 3> mode_bound{{
      {window_only_opt, {Mode::window, Mode::active_window}, "the window and active-window modes"},
      {monitor_opt, {Mode::output}, "the output mode"},
      {geometry_opt, {Mode::region}, "the region mode"},
  }};

  const std::array<CLI::Option*, 15> options{
      clipboard_opt, silent_opt, freeze_opt,  cursor_opt,      output_opt,
      filename_opt,  config_opt, delay_opt,   raw_opt,         print_path_opt,
      edit_opt,      type_opt,   monitor_opt, window_only_opt, geometry_opt};
  for (auto* opt : options) opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  for (auto* opt : {clipboard_opt, silent_opt, freeze_opt, cursor_opt, raw_opt, print_path_opt,
                    edit_opt, window_only_opt})
    opt->disable_flag_override();

  try {
    std::vector<std::string> rest = normalise(args);
    app.parse(rest);
    for (auto* opt : options) {
      if (opt->count() > 1) {
        throw CLI::ArgumentMismatch(
            fmt::format("{}: cannot be used multiple times", opt->get_name()));
      }
    }
    // A delayed shot shows the screen as it is when the wait ends.
    if (delay_opt->count() > 0 && freeze_opt->count() > 0)
      throw CLI::ArgumentMismatch("--delay: cannot be used with --freeze");
    for (const auto& [first, second] : exclusions) {
      if (first->count() > 0 && second->count() > 0)
        throw CLI::ExcludesError(first->get_name(), second->get_name());
    }
    const Mode mode = *mode_from_value(mode_text);
    for (const auto& [opt, modes, where] : mode_bound) {
      if (opt->count() > 0 && std::find(modes.begin(), modes.end(), mode) == modes.end())
        throw CLI::ArgumentMismatch(fmt::format("{} works only in {}", opt->get_name(), where));
    }
    for (auto* opt : {output_opt, config_opt, monitor_opt}) {
      if (opt->count() == 1 && opt->as<std::string>().empty()) {
        throw CLI::ArgumentMismatch(
            fmt::format("{}: a value is required but none was supplied", opt->get_name()));
      }
    }
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e, out, err);
    return tl::unexpected(status == 0 ? 0 : USAGE_STATUS);
  }

  Cli cli;
  cli.mode = *mode_from_value(mode_text);
  cli.clipboard_only = clipboard_only;
  cli.silent = silent;
  cli.freeze = freeze;
  cli.cursor = cursor;
  if (output_opt->count() > 0) cli.output_dir = output_dir;
  if (filename_opt->count() > 0) cli.filename = filename;
  if (config_opt->count() > 0) cli.config = config;
  if (delay_opt->count() > 0) cli.delay = parse_seconds(delay, LONGEST_DELAY);
  cli.raw = raw;
  cli.print_path = print_path;
  cli.edit = edit;
  cli.window_only = window_only;
  if (monitor_opt->count() > 0) cli.monitor = monitor;
  if (geometry_opt->count() > 0) cli.geometry = parse_given_geometry(geometry);
  if (type_opt->count() > 0) cli.image_type = image_type_from_value(type);
  return cli;
}

}  // namespace lumencrop
