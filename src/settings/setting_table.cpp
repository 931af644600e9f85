// The rows of every setting and the rules between the command line's
// options. A new setting is a row here and the code that uses its value.
#include "settings/setting_table.h"

#include "capture_choice.h"
#include "cli/option_values.h"
#include "cli/seconds.h"
#include "image_type.h"
#include "png_encoder_choice.h"

namespace lumencrop {

namespace {

std::vector<Setting> rows() {
  using key::boolean;
  return {
      {.option = OptionRow{.names = "-c,--clipboard-only",
                           .help = "Copy to clipboard only, don't save to disk",
                           .flag = &Cli::clipboard_only}},
      {.key = ConfigKey{"silent", boolean<&Config::silent>},
       .option =
           OptionRow{
               .names = "-s,--silent", .help = "Suppress notifications", .flag = &Cli::silent}},
      {.key = ConfigKey{"freeze", boolean<&Config::freeze>},
       .option = OptionRow{.names = "-z,--freeze",
                           .help = "Freeze screen during selection (requires hyprpicker)",
                           .flag = &Cli::freeze}},
      {.key = ConfigKey{"cursor", boolean<&Config::cursor>},
       .option = OptionRow{.names = "--cursor",
                           .help = "Include the mouse pointer in the shot",
                           .flag = &Cli::cursor}},
      {.key = ConfigKey{"save_dir", key::path<&Config::save_dir>},
       .option =
           OptionRow{.names = "-o,--output-dir",
                     .help = "Override save directory from config",
                     .value_name = "DIR",
                     .store = [](Cli& cli, const std::string& value) { cli.output_dir = value; },
                     .refuse_empty = true,
                     .completion = ValueCompletion::directory}},
      {.option =
           OptionRow{.names = "-f,--filename",
                     .help = "Override output filename (without path)",
                     .value_name = "NAME",
                     .check = utf8_check,
                     .store = [](Cli& cli, const std::string& value) { cli.filename = value; }}},
      {.option = OptionRow{.names = "--config",
                           .help = "Path to config file",
                           .value_name = "FILE",
                           .store = [](Cli& cli, const std::string& value) { cli.config = value; },
                           .refuse_empty = true,
                           .completion = ValueCompletion::file}},
      {.option = OptionRow{.names = "-d,--delay",
                           .help = "Wait SECONDS before capturing, without freezing",
                           .value_name = "SECONDS",
                           .check = delay_check,
                           .store =
                               [](Cli& cli, const std::string& value) {
                                 cli.delay = parse_seconds(value, LONGEST_DELAY);
                               }}},
      {.option =
           OptionRow{
               .names = "--raw",
               .help = "Write the PNG to standard output only (no file, clipboard or notification)",
               .flag = &Cli::raw}},
      {.option = OptionRow{.names = "-p,--print-path",
                           .help = "Print the saved file's path on standard output",
                           .flag = &Cli::print_path}},
      {.option = OptionRow{.names = "-e,--edit",
                           .help = "Open the saved file with edit_command from the config",
                           .flag = &Cli::edit}},
      {.key = ConfigKey{"window_only", boolean<&Config::window_only>},
       .option = OptionRow{.names = "-w,--window-only",
                           .help = "Capture the window alone, as its application drew it (window "
                                   "and active-window modes)",
                           .flag = &Cli::window_only}},
      {.option = OptionRow{.names = "-m,--monitor",
                           .help = "Capture the monitor NAME without a click (output mode)",
                           .value_name = "NAME",
                           .check = utf8_check,
                           .store = [](Cli& cli, const std::string& value) { cli.monitor = value; },
                           .refuse_empty = true,
                           .completion = ValueCompletion::monitors}},
      {.option = OptionRow{.names = "--menu",
                           .help = "Choose the window or monitor by name from a menu instead of "
                                   "clicking (window and output modes)",
                           .flag = &Cli::menu}},
      {.option = OptionRow{.names = "-g,--geometry",
                           .help = "Capture the rectangle X,Y WxH without selecting (region mode)",
                           .value_name = "GEOMETRY",
                           .check = geometry_check,
                           .store =
                               [](Cli& cli, const std::string& value) {
                                 cli.geometry = parse_given_geometry(value);
                               }}},
      {.option = OptionRow{.names = "--last-region",
                           .help = "Capture the last region-mode rectangle again, without "
                                   "selecting (region mode)",
                           .flag = &Cli::last_region}},
      {.option =
           OptionRow{.names = "--ocr",
                     .help = "Copy the text in the shot (read by tesseract) instead of the image",
                     .flag = &Cli::ocr}},
      {.option = OptionRow{.names = "--qr",
                           .help = "Copy the QR codes and barcodes in the shot (read by zbarimg) "
                                   "instead of the image",
                           .flag = &Cli::qr}},
      {.key = ConfigKey{"image_type",
                        key::choice<&Config::image_type, IMAGE_TYPES, image_type_from_value>},
       .option = OptionRow{
           .names = "-t,--type",
           .help = "Store the image as png (the default), jpeg or ppm",
           .value_name = choice_list(values_of(IMAGE_TYPES)),
           .check = [](const std::string& value) { return one_of(values_of(IMAGE_TYPES), value); },
           .store = [](Cli& cli,
                       const std::string& value) { cli.image_type = image_type_from_value(value); },
           .completion = ValueCompletion::choices,
           .choices = values_of(IMAGE_TYPES)}},
      {.key = ConfigKey{"png_encoder",
                        key::choice<&Config::png_encoder, PNG_ENCODERS, png_encoder_from_value>},
       .option = OptionRow{
           .names = "--png-encoder",
           .help = "Write PNG shots with grim (the default) or with lumencrop's faster encoder",
           .value_name = choice_list(values_of(PNG_ENCODERS)),
           .check = [](const std::string& value) { return one_of(values_of(PNG_ENCODERS), value); },
           .store =
               [](Cli& cli, const std::string& value) {
                 cli.png_encoder = png_encoder_from_value(value);
               },
           .completion = ValueCompletion::choices,
           .choices = values_of(PNG_ENCODERS)}},
      {.key = ConfigKey{"capture",
                        key::choice<&Config::capture, CAPTURE_BACKENDS, capture_from_value>},
       .option = OptionRow{
           .names = "--capture",
           .help = "Take PNG and PPM shots with grim (the default) or with lumencrop itself",
           .value_name = "BACKEND",
           .check =
               [](const std::string& value) { return one_of(values_of(CAPTURE_BACKENDS), value); },
           .store = [](Cli& cli,
                       const std::string& value) { cli.capture = capture_from_value(value); },
           .completion = ValueCompletion::choices,
           .choices = values_of(CAPTURE_BACKENDS)}},
      {.option =
           OptionRow{
               .names = "--check-config",
               .help =
                   "Show the config file read, every key's value and source, and what it ignores",
               .flag = &Cli::check_config}},
      {.option = OptionRow{.names = "--record",
                           .help = "Record the screen to a video (stop with --stop or again)",
                           .flag = &Cli::record}},
      {.option = OptionRow{.names = "--audio",
                           .help = "Record sound too, from the default source (with --record)",
                           .flag = &Cli::audio}},
      {.option = OptionRow{.names = "--stop",
                           .help = "Stop the recording in progress (no mode)",
                           .flag = &Cli::stop}},

      // The configuration's alone.
      {.key = ConfigKey{"date_format", key::text<&Config::date_format>}},
      {.key = ConfigKey{"notif_timeout", key::u32<&Config::notif_timeout>}},
      // Longer than any freeze takes to show, short enough that a freeze that
      // never shows cannot hold a key binding for long.
      {.key = ConfigKey{"freeze_timeout", key::milliseconds<&Config::freeze_timeout, 0, 60000>}},
      // A big screen takes grim seconds; a grim that hangs must not hold a
      // frozen screen for longer than a user waits.
      {.key =
           ConfigKey{"capture_timeout", key::milliseconds<&Config::capture_timeout, 1000, 600000>}},
      {.key = ConfigKey{"png_level", key::up_to<&Config::png_level, 9>}},
      {.key = ConfigKey{"jpeg_quality", key::up_to<&Config::jpeg_quality, 100>}},
      {.key = ConfigKey{"edit_command", key::command<&Config::edit_command>}},
      {.key = ConfigKey{"menu_command", key::command<&Config::menu_command>}},
      {.key = ConfigKey{"notification_actions", boolean<&Config::notification_actions>}},
      {.key = ConfigKey{"remember_region", boolean<&Config::remember_region>}},
      {.key = ConfigKey{"ocr_languages", key::language_names<&Config::ocr_languages>}},
      {.key = ConfigKey{"record_command", key::command<&Config::record_command>}},
      // A day: longer than any recording a key binding is meant for.
      {.key = ConfigKey{"record_limit", key::seconds<&Config::record_limit, 0, 86400>}},
  };
}

// What the command line cannot combine, checked after parsing rather than
// declared, so that help keeps one line of text per option.
std::vector<ExclusionRule> exclusions() {
  return {
      // A delayed shot shows the screen as it is when the wait ends.
      {"--delay", "--freeze", Conflict::not_together},
      // What --raw leaves out cannot be asked for beside it; the path and
      // the editor need a saved file.
      {"--raw", "--clipboard-only"},
      {"--raw", "--output-dir"},
      {"--raw", "--filename"},
      {"--raw", "--print-path"},
      {"--raw", "--edit"},
      {"--print-path", "--clipboard-only"},
      {"--edit", "--clipboard-only"},
      {"--last-region", "--geometry"},
      // A menu chooses what those name already.
      {"--menu", "--monitor"},
      {"--menu", "--geometry"},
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
      {"--qr", "--type"},
      // A recording is a video file: no frozen picture, no image, no text.
      {"--record", "--freeze"},
      {"--record", "--clipboard-only"},
      {"--record", "--raw"},
      {"--record", "--ocr"},
      {"--record", "--qr"},
      {"--record", "--type"},
      {"--record", "--window-only"},
      {"--record", "--delay"},
      {"--record", "--cursor"},
      {"--record", "--png-encoder"},
      {"--record", "--capture"},
  };
}

// Options that choose the target belong to the modes they refine.
std::vector<ModeRule> mode_rules() {
  return {
      {"--window-only", {Mode::window, Mode::active_window}, "the window and active-window modes"},
      {"--monitor", {Mode::output}, "the output mode"},
      {"--menu", {Mode::window, Mode::output}, "the window and output modes"},
      {"--geometry", {Mode::region}, "the region mode"},
      {"--last-region", {Mode::region}, "the region mode"},
      {"--record",
       {Mode::region, Mode::window, Mode::output, Mode::active_window, Mode::active_output},
       "the region, window, output, active-window and active-output modes"},
  };
}

// What asks for something other than a capture.
std::vector<StandaloneRule> standalone() {
  // Which file is read is the configuration's to show; which recording
  // --stop ends, nothing else on the command line says.
  return {{"--check-config", {"--config"}}, {"--stop", {"--config"}}};
}

// Options that refine another.
std::vector<RequirementRule> requirements() {
  return {{"--audio", "--record"}};
}

}  // namespace

const std::vector<Setting>& setting_table() {
  static const std::vector<Setting> table = rows();
  return table;
}

const std::vector<ConfigKey>& config_keys() {
  static const std::vector<ConfigKey> keys = [] {
    std::vector<ConfigKey> out;
    for (const Setting& setting : setting_table()) {
      if (setting.key) out.push_back(*setting.key);
    }
    return out;
  }();
  return keys;
}

const CommandLineDefinition& command_line_definition() {
  static const CommandLineDefinition definition = [] {
    CommandLineDefinition out{.exclusions = exclusions(),
                              .mode_rules = mode_rules(),
                              .standalone = standalone(),
                              .requirements = requirements()};
    for (const Setting& setting : setting_table()) {
      if (setting.option) out.options.push_back(*setting.option);
    }
    return out;
  }();
  return definition;
}

}  // namespace lumencrop
