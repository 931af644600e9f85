// The rows of every setting and the rules between the command line's
// options. A new setting is a row here (its key's reader and its option's
// change both name its field in Settings), that field, and the code that
// uses its value.
#include "settings/setting_table.h"

#include "cli/option_values.h"
#include "cli/seconds.h"
#include "image/capture_choice.h"
#include "image/image_type.h"
#include "image/png_encoder_choice.h"

namespace lumencrop {

namespace {

std::vector<Setting> rows() {
  using key::boolean;
  return {
      {.option = OptionRow{.names = "-c,--clipboard-only",
                           .help = "Copy to clipboard only, don't save to disk",
                           .turn_on = switch_on<&Settings::clipboard_only>}},
      {.key = ConfigKey{"silent", boolean<&Settings::silent>},
       .option = OptionRow{.names = "-s,--silent",
                           .help = "Suppress notifications",
                           .turn_on = switch_on<&Settings::silent>}},
      {.key = ConfigKey{"freeze", boolean<&Settings::freeze>},
       .option = OptionRow{.names = "-z,--freeze",
                           .help = "Freeze screen during selection (requires hyprpicker)",
                           .turn_on = switch_on<&Settings::freeze>}},
      {.key = ConfigKey{"cursor", boolean<&Settings::cursor>},
       .option = OptionRow{.names = "--cursor",
                           .help = "Include the mouse pointer in the shot",
                           .turn_on = switch_on<&Settings::cursor>}},
      {.key = ConfigKey{"save_dir", key::path<&Settings::save_dir>},
       .option = OptionRow{.names = "-o,--output-dir",
                           .help = "Override save directory from config",
                           .value_name = "DIR",
                           .read = replace<&Settings::save_dir, read_text>,
                           .refuse_empty = true,
                           .completion = ValueCompletion::directory}},
      {.option = OptionRow{.names = "-f,--filename",
                           .help = "Override output filename (without path)",
                           .value_name = "NAME",
                           .read = replace<&Settings::file_name, read_utf8>}},
      {.option = OptionRow{.names = "--config",
                           .help = "Path to config file",
                           .value_name = "FILE",
                           .store = [](Cli& cli, const std::string& value) { cli.config = value; },
                           .refuse_empty = true,
                           .completion = ValueCompletion::file}},
      {.option = OptionRow{.names = "-d,--delay",
                           .help = "Wait SECONDS before capturing, without freezing",
                           .value_name = "SECONDS",
                           .read = replace<&Settings::delay, read_delay>}},
      {.option =
           OptionRow{
               .names = "--raw",
               .help = "Write the PNG to standard output only (no file, clipboard or notification)",
               .turn_on = switch_on<&Settings::raw>}},
      {.option = OptionRow{.names = "-p,--print-path",
                           .help = "Print the saved file's path on standard output",
                           .turn_on = switch_on<&Settings::print_path>}},
      {.option = OptionRow{.names = "-e,--edit",
                           .help = "Open the saved file with edit_command from the config",
                           .turn_on = switch_on<&Settings::edit>}},
      {.key = ConfigKey{"window_only", boolean<&Settings::window_only>},
       .option = OptionRow{.names = "-w,--window-only",
                           .help = "Capture the window alone, as its application drew it (window "
                                   "and active-window modes)",
                           .turn_on = switch_on<&Settings::window_only>}},
      {.option = OptionRow{.names = "-m,--monitor",
                           .help = "Capture the monitor NAME without a click (output mode)",
                           .value_name = "NAME",
                           .read = replace<&Settings::monitor, read_utf8>,
                           .refuse_empty = true,
                           .completion = ValueCompletion::monitors}},
      {.option = OptionRow{.names = "--menu",
                           .help = "Choose the window or monitor by name from a menu instead of "
                                   "clicking (window and output modes)",
                           .turn_on = switch_on<&Settings::menu>}},
      {.option = OptionRow{.names = "-g,--geometry",
                           .help = "Capture the rectangle X,Y WxH without selecting (region mode)",
                           .value_name = "GEOMETRY",
                           .read = replace<&Settings::geometry, read_geometry>}},
      {.option = OptionRow{.names = "--last-region",
                           .help = "Capture the last region-mode rectangle again, without "
                                   "selecting (region mode)",
                           .turn_on = switch_on<&Settings::last_region>}},
      {.option =
           OptionRow{.names = "--ocr",
                     .help = "Copy the text in the shot (read by tesseract) instead of the image",
                     .turn_on = switch_on<&Settings::ocr>}},
      {.option = OptionRow{.names = "--qr",
                           .help = "Copy the QR codes and barcodes in the shot (read by zbarimg) "
                                   "instead of the image",
                           .turn_on = switch_on<&Settings::qr>}},
      {.key = ConfigKey{"image_type",
                        key::choice<&Settings::image_type, IMAGE_TYPES, image_type_from_value>},
       .option =
           OptionRow{
               .names = "-t,--type",
               .help = "Store the image as png (the default), jpeg or ppm",
               .value_name = choice_list(values_of(IMAGE_TYPES)),
               .read =
                   replace<&Settings::image_type, read_choice<IMAGE_TYPES, image_type_from_value>>,
               .completion = ValueCompletion::choices,
               .choices = values_of(IMAGE_TYPES)}},
      {.key = ConfigKey{"png_encoder",
                        key::choice<&Settings::png_encoder, PNG_ENCODERS, png_encoder_from_value>},
       .option =
           OptionRow{
               .names = "--png-encoder",
               .help = "Write PNG shots with grim (the default) or with lumencrop's faster encoder",
               .value_name = choice_list(values_of(PNG_ENCODERS)),
               .read = replace<&Settings::png_encoder,
                               read_choice<PNG_ENCODERS, png_encoder_from_value>>,
               .completion = ValueCompletion::choices,
               .choices = values_of(PNG_ENCODERS)}},
      {.key = ConfigKey{"capture",
                        key::choice<&Settings::capture, CAPTURE_BACKENDS, capture_from_value>},
       .option =
           OptionRow{
               .names = "--capture",
               .help = "Take PNG and PPM shots with grim (the default) or with lumencrop itself",
               .value_name = "BACKEND",
               .read =
                   replace<&Settings::capture, read_choice<CAPTURE_BACKENDS, capture_from_value>>,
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
                           .turn_on = switch_on<&Settings::record>}},
      {.option = OptionRow{.names = "--audio",
                           .help = "Record sound too, from the default source (with --record)",
                           .turn_on = switch_on<&Settings::audio>}},
      {.option = OptionRow{.names = "--stop",
                           .help = "Stop the recording in progress (no mode)",
                           .flag = &Cli::stop}},

      // The configuration's alone.
      {.key = ConfigKey{"date_format", key::text<&Settings::date_format>}},
      {.key = ConfigKey{"notif_timeout", key::u32<&Settings::notif_timeout>}},
      // Longer than any freeze takes to show, short enough that a freeze that
      // never shows cannot hold a key binding for long.
      {.key = ConfigKey{"freeze_timeout", key::milliseconds<&Settings::freeze_timeout, 0, 60000>}},
      // A big screen takes grim seconds; a grim that hangs must not hold a
      // frozen screen for longer than a user waits.
      {.key = ConfigKey{"capture_timeout",
                        key::milliseconds<&Settings::capture_timeout, 1000, 600000>}},
      {.key = ConfigKey{"png_level", key::up_to<&Settings::png_level, 9>}},
      {.key = ConfigKey{"jpeg_quality", key::up_to<&Settings::jpeg_quality, 100>}},
      {.key = ConfigKey{"edit_command", key::command<&Settings::edit_command>}},
      {.key = ConfigKey{"menu_command", key::command<&Settings::menu_command>}},
      {.key = ConfigKey{"notification_actions", boolean<&Settings::notification_actions>}},
      {.key = ConfigKey{"remember_region", boolean<&Settings::remember_region>}},
      {.key = ConfigKey{"ocr_languages", key::language_names<&Settings::ocr_languages>}},
      {.key = ConfigKey{"record_command", key::command<&Settings::record_command>}},
      // A day: longer than any recording a key binding is meant for.
      {.key = ConfigKey{"record_limit", key::seconds<&Settings::record_limit, 0, 86400>}},
  };
}

// Options that need a saved file: the text read from a shot is none. A new
// option of the saved file joins this group, and with it the readers'
// exclusions.
const std::vector<std::string_view> SAVED_FILE_OPTIONS{"--print-path", "--edit", "--filename",
                                                       "--output-dir"};
// The readers of a shot's text instead of its image.
const std::vector<std::string_view> READERS{"--ocr", "--qr"};

// Each of `firsts` against each of `seconds`, in that order: the order in
// which the parser checks them, and so which pair a command line that
// breaks several is told.
void exclude(std::vector<ExclusionRule>& rules, const std::vector<std::string_view>& firsts,
             const std::vector<std::string_view>& seconds) {
  for (const std::string_view first : firsts) {
    for (const std::string_view second : seconds) rules.push_back({first, second});
  }
}

std::vector<std::string_view> plus(std::vector<std::string_view> group,
                                   std::initializer_list<std::string_view> more) {
  group.insert(group.end(), more);
  return group;
}

// What the command line cannot combine, checked after parsing rather than
// declared, so that help keeps one line of text per option.
std::vector<ExclusionRule> exclusions() {
  // A delayed shot shows the screen as it is when the wait ends.
  std::vector<ExclusionRule> rules{{"--delay", "--freeze", Conflict::not_together}};
  // What --raw leaves out cannot be asked for beside it; the path and the
  // editor need a saved file.
  exclude(rules, {"--raw"},
          {"--clipboard-only", "--output-dir", "--filename", "--print-path", "--edit"});
  exclude(rules, {"--print-path", "--edit"}, {"--clipboard-only"});
  exclude(rules, {"--last-region"}, {"--geometry"});
  // A menu chooses what those name already.
  exclude(rules, {"--menu"}, {"--monitor", "--geometry"});
  // The text read from a shot is no file and no image.
  exclude(rules, {"--ocr"}, {"--qr"});
  exclude(rules, READERS, plus(SAVED_FILE_OPTIONS, {"--type"}));
  // A recording is a video file: no frozen picture, no image, no text.
  exclude(rules, {"--record"},
          {"--freeze", "--clipboard-only", "--raw", "--ocr", "--qr", "--type", "--window-only",
           "--delay", "--cursor", "--png-encoder", "--capture"});
  return rules;
}

// `option` belongs to the modes whose row says `takes` of them, told as
// "the region mode" or "the region, window and output modes".
ModeRule belongs_to(std::string_view option, bool (*takes)(const ModeInfo&)) {
  ModeRule rule{.option = option, .modes = {}, .where = {}};
  std::vector<std::string_view> names;
  for (const ModeInfo& info : MODES) {
    if (!takes(info)) continue;
    rule.modes.push_back(info.mode);
    names.push_back(info.value);
  }
  std::string listed(names.back());
  if (names.size() > 1) {
    names.pop_back();
    listed = joined(names, ", ") + " and " + listed;
  }
  rule.where = "the " + listed + (rule.modes.size() > 1 ? " modes" : " mode");
  return rule;
}

// Options that choose the target belong to the modes they refine.
std::vector<ModeRule> mode_rules() {
  return {
      belongs_to("--window-only", [](const ModeInfo& m) { return m.window; }),
      belongs_to("--monitor", [](const ModeInfo& m) { return m.named_monitor; }),
      belongs_to("--menu", [](const ModeInfo& m) { return !m.menu_prompt.empty(); }),
      belongs_to("--geometry", [](const ModeInfo& m) { return m.rectangle; }),
      belongs_to("--last-region", [](const ModeInfo& m) { return m.rectangle; }),
      belongs_to("--record", [](const ModeInfo& m) { return m.recordable; }),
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

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. Being a local static, it does not depend on the order in which other files' globals
// are initialized.
const std::vector<Setting>& setting_table() {
  static const std::vector<Setting> table = rows();
  return table;
}

// Picks the configuration's half out of setting_table(). Calling that function inside the
// initializer completes the table before this list is built.
const std::vector<ConfigKey>& config_keys() {
  // The lambda runs once, during the static's initialization, which lets the list be filled in a
  // loop and still be const afterwards.
  static const std::vector<ConfigKey> keys = [] {
    std::vector<ConfigKey> out;
    for (const Setting& setting : setting_table()) {
      // Rows without a key, such as --config, are skipped; dereferencing their empty optional
      // would be undefined. The key is copied, so the list does not point into the table.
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
