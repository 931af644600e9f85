// Where the configuration and the command line meet: each row is one
// configuration, one command line, and the settings of the run they give.
#include "settings/settle.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "cli/option_row.h"
#include "settings/setting_table.h"

namespace lumencrop {
namespace {

using namespace std::chrono_literals;

// The starting configuration of each row. plain() repeats these values by hand, so a value changed
// here has to change there too. Starting from an empty Environment keeps the defaults independent
// of the variables of the machine running the test.
Settings configured() {
  Settings config = Settings::defaults(Environment{});
  config.save_dir = "/pictures";
  config.date_format = "%F";
  config.notif_timeout = 1234;
  config.freeze_timeout = 750ms;
  config.capture_timeout = 2500ms;
  config.png_level = 3;
  config.jpeg_quality = 80;
  config.edit_command = {"editor", "--new"};
  config.notification_actions = true;
  return config;
}

// What a command line asks for, by its options' values. The settings
// table's rows turn it into the changes the parser would make.
struct Options {
  // Left at its initial values, this stands for a bare "region". An empty optional means the
  // option was not given, which differs from one given with an empty or zero value.
  Mode mode = Mode::region;
  bool clipboard_only = false;
  bool silent = false;
  bool freeze = false;
  bool cursor = false;
  std::optional<Path> output_dir{};
  std::optional<std::string> filename{};
  std::optional<std::chrono::nanoseconds> delay{};
  bool raw = false;
  bool print_path = false;
  bool edit = false;
  bool window_only = false;
  std::optional<std::string> monitor{};
  std::optional<Geometry> geometry{};
  std::optional<ImageType> image_type{};
  std::optional<PngEncoderChoice> png_encoder{};
  std::optional<CaptureChoice> capture{};
  bool ocr = false;
};

// Finds a table row by its long name, dashes included, passing over settings that have no option.
// The reference points at the table's own row, so callers must not outlive the table with it.
const OptionRow& option(std::string_view long_name) {
  for (const Setting& setting : setting_table()) {
    if (setting.option && setting.option->long_name() == long_name) return *setting.option;
  }
  // Throwing makes a misspelled or renamed option fail the test by name instead of quietly leaving
  // a change out.
  throw std::logic_error(fmt::format("no option {}", long_name));
}

// Builds the changes through the same table rows the settings use, so a row whose turn_on or read
// is wrong shows up in the settled result. Changes are appended in the order of the calls below,
// whatever order a test names its options in.
Cli cli_of(const Options& options) {
  Cli cli{.mode = options.mode};
  const auto on = [&](bool given, std::string_view name) {
    if (given) cli.changes.emplace_back(option(name).turn_on);
  };
  const auto value = [&](bool given, std::string_view name, const std::string& text) {
    if (given) cli.changes.push_back(*option(name).read(text));
  };
  on(options.clipboard_only, "--clipboard-only");
  on(options.silent, "--silent");
  on(options.freeze, "--freeze");
  on(options.cursor, "--cursor");
  value(options.output_dir.has_value(), "--output-dir", options.output_dir.value_or(""));
  value(options.filename.has_value(), "--filename", options.filename.value_or(""));
  // The option is written in seconds while the field holds nanoseconds: 2s is a count of
  // 2000000000, and dividing by 1e9 gives 2. Dividing by a floating-point number also keeps
  // fractions of a second.
  value(options.delay.has_value(), "--delay",
        fmt::format("{}", options.delay.value_or(std::chrono::nanoseconds{}).count() / 1e9));
  on(options.raw, "--raw");
  on(options.print_path, "--print-path");
  on(options.edit, "--edit");
  on(options.window_only, "--window-only");
  value(options.monitor.has_value(), "--monitor", options.monitor.value_or(""));
  // An absent geometry becomes a default one only so that the text can be formatted. Geometry{1,
  // 2, 3, 4} is written "1,2 3x4".
  const Geometry g = options.geometry.value_or(Geometry{});
  value(options.geometry.has_value(), "--geometry",
        fmt::format("{},{} {}x{}", g.x, g.y, g.width, g.height));
  value(options.image_type.has_value(), "--type",
        std::string(image_type_info(options.image_type.value_or(ImageType::png)).value));
  // An empty optional compares unequal to any choice, so an absent option yields "grim" here and
  // is then dropped. The same holds for the capture backend below.
  value(options.png_encoder.has_value(), "--png-encoder",
        options.png_encoder == PngEncoderChoice::lumencrop ? "lumencrop" : "grim");
  value(options.capture.has_value(), "--capture",
        options.capture == CaptureChoice::lumencrop ? "lumencrop" : "grim");
  on(options.ocr, "--ocr");
  return cli;
}

// The settings the configuration above gives on a bare "region".
RunSettings plain() {
  // Fields not named here keep RunSettings' own defaults. remember_region and record_command are
  // not set by configured(), so their values here pin what the defaults lead to. Rows outside
  // region mode have to turn remember_region off again.
  return RunSettings{.mode = Mode::region,
                     .freeze_timeout = 750ms,
                     .image = {.png_level = 3, .jpeg_quality = 80},
                     .capture_timeout = 2500ms,
                     .destination = ToFile{.naming = {.save_dir = "/pictures", .date_format = "%F"},
                                           .edit_command = {"editor", "--new"}},
                     .notif_timeout = 1234,
                     .notification_actions = true,
                     .remember_region = true,
                     .record_command = {"wf-recorder"}};
}

// The saved file's naming of a run that saves one.
FileNaming& naming_of(RunSettings& settings) {
  // std::get throws if the destination is no longer a ToFile, so a row must call this before it
  // replaces the destination. The reference is into that destination and dies with it.
  return std::get<ToFile>(settings.destination).naming;
}

void expect_same(const FileNaming& got, const FileNaming& want, const std::string& row) {
  EXPECT_EQ(got.save_dir, want.save_dir) << row;
  EXPECT_EQ(got.file_name, want.file_name) << row;
  EXPECT_EQ(got.date_format, want.date_format) << row;
}

// Compares the kind of destination first. On a mismatch ASSERT_EQ returns from this function, so
// the std::get calls below cannot throw. ToStandardOutput has no branch: the matching index is the
// whole comparison.
void expect_same(const Destination& got, const Destination& want, const std::string& row) {
  ASSERT_EQ(got.index(), want.index()) << row;
  if (const auto* file = std::get_if<ToFile>(&got)) {
    const auto& wanted = std::get<ToFile>(want);
    expect_same(file->naming, wanted.naming, row);
    EXPECT_EQ(file->print_path, wanted.print_path) << row;
    EXPECT_EQ(file->edit, wanted.edit) << row;
    EXPECT_EQ(file->edit_command, wanted.edit_command) << row;
  }
  if (const auto* clipboard = std::get_if<ToClipboard>(&got)) {
    const auto& wanted = std::get<ToClipboard>(want);
    // Both sides must agree on having a name before either is dereferenced; two absent names count
    // as equal.
    ASSERT_EQ(clipboard->would_be.has_value(), wanted.would_be.has_value()) << row;
    if (clipboard->would_be) expect_same(*clipboard->would_be, *wanted.would_be, row);
  }
}

// Field by field, so that a failure names the field and the row. A field added to RunSettings goes
// unchecked until it gets a line here.
void expect_same(const RunSettings& got, const RunSettings& want, const std::string& row) {
  EXPECT_EQ(got.mode, want.mode) << row;
  EXPECT_EQ(got.target.window_only, want.target.window_only) << row;
  EXPECT_EQ(got.target.monitor, want.target.monitor) << row;
  EXPECT_EQ(got.target.geometry, want.target.geometry) << row;
  EXPECT_EQ(got.delay, want.delay) << row;
  EXPECT_EQ(got.freeze, want.freeze) << row;
  EXPECT_EQ(got.freeze_timeout, want.freeze_timeout) << row;
  EXPECT_EQ(got.capture_timeout, want.capture_timeout) << row;
  EXPECT_EQ(got.image.cursor, want.image.cursor) << row;
  EXPECT_EQ(got.image.png_level, want.image.png_level) << row;
  EXPECT_EQ(got.image.type, want.image.type) << row;
  EXPECT_EQ(got.image.jpeg_quality, want.image.jpeg_quality) << row;
  EXPECT_EQ(got.image.png_encoder, want.image.png_encoder) << row;
  EXPECT_EQ(got.image.capture, want.image.capture) << row;
  // A fatal failure inside this call returns only from the callee, so the fields below are still
  // compared.
  expect_same(got.destination, want.destination, row);
  EXPECT_EQ(got.silent, want.silent) << row;
  EXPECT_EQ(got.notif_timeout, want.notif_timeout) << row;
  EXPECT_EQ(got.notification_actions, want.notification_actions) << row;
  EXPECT_EQ(got.menu, want.menu) << row;
  EXPECT_EQ(got.menu_command, want.menu_command) << row;
  EXPECT_EQ(got.last_region, want.last_region) << row;
  EXPECT_EQ(got.remember_region, want.remember_region) << row;
  EXPECT_EQ(got.reading.has_value(), want.reading.has_value()) << row;
  // A reading missing on one side has already failed above; this guard only prevents dereferencing
  // the missing one.
  if (got.reading && want.reading) {
    EXPECT_EQ(got.reading->reader, want.reading->reader) << row;
    EXPECT_EQ(got.reading->languages, want.reading->languages) << row;
  }
  EXPECT_EQ(got.record, want.record) << row;
  EXPECT_EQ(got.stop, want.stop) << row;
  EXPECT_EQ(got.audio, want.audio) << row;
  EXPECT_EQ(got.record_command, want.record_command) << row;
  EXPECT_EQ(got.record_limit, want.record_limit) << row;
}

// One case, stated as differences: configure edits a fresh configured(), expect edits a fresh
// plain(). Both are plain function pointers, so their lambdas can capture nothing.
struct Row {
  std::string name;
  void (*configure)(Settings&);
  Options cli;
  void (*expect)(RunSettings&);
};

TEST(Settle, EachRuleOnce) {
  // An empty configure, options or expect means that part stays at its baseline. Where a
  // command-line choice beats a configured one and expect is empty, as with --png-encoder, the
  // winning value is the one plain() already holds.
  const std::vector<Row> rows{
      {"nothing set", [](Settings&) {}, {}, [](RunSettings&) {}},
      {"switches of either side turn it on",
       [](Settings& c) { c.silent = c.cursor = c.freeze = true; },
       {.mode = Mode::output},
       [](RunSettings& s) {
         s.mode = Mode::output;
         s.remember_region = false;  // a region-mode rule
         s.silent = s.image.cursor = s.freeze = true;
       }},
      {"the command line's switches",
       [](Settings&) {},
       {.silent = true, .freeze = true, .cursor = true},
       [](RunSettings& s) { s.silent = s.freeze = s.image.cursor = true; }},
      {"a delay turns the configured freeze off",
       [](Settings& c) { c.freeze = true; },
       {.mode = Mode::active_output, .delay = 2s},
       [](RunSettings& s) {
         // The expected freeze stays as plain() leaves it, although the configuration turned it
         // on.
         s.mode = Mode::active_output;
         s.remember_region = false;  // a region-mode rule
         s.delay = 2s;
       }},
      {"--output-dir and --filename replace the directory and the dated name",
       [](Settings&) {},
       {.output_dir = "/elsewhere", .filename = "shot.png"},
       [](RunSettings& s) {
         // The expected date_format remains "%F": a given file name takes the dated name's place
         // without clearing the pattern.
         naming_of(s).save_dir = "/elsewhere";
         naming_of(s).file_name = "shot.png";
       }},
      {"--type replaces the configured type",
       [](Settings& c) { c.image_type = ImageType::ppm; },
       {.image_type = ImageType::jpeg},
       [](RunSettings& s) { s.image.type = ImageType::jpeg; }},
      {"--png-encoder replaces the configured encoder",
       [](Settings& c) { c.png_encoder = PngEncoderChoice::lumencrop; },
       {.png_encoder = PngEncoderChoice::grim},
       [](RunSettings&) {}},
      {"the configured encoder stands alone",
       [](Settings& c) { c.png_encoder = PngEncoderChoice::lumencrop; },
       {},
       [](RunSettings& s) { s.image.png_encoder = PngEncoderChoice::lumencrop; }},
      {"--capture replaces the configured backend",
       [](Settings& c) { c.capture = CaptureChoice::lumencrop; },
       {.capture = CaptureChoice::grim},
       [](RunSettings&) {}},
      {"the configured backend stands alone",
       [](Settings& c) { c.capture = CaptureChoice::lumencrop; },
       {},
       [](RunSettings& s) { s.image.capture = CaptureChoice::lumencrop; }},
      {"the configured type stands alone",
       [](Settings& c) { c.image_type = ImageType::ppm; },
       {},
       [](RunSettings& s) { s.image.type = ImageType::ppm; }},
      {"window_only from the configuration in a window mode",
       [](Settings& c) { c.window_only = true; },
       {.mode = Mode::active_window},
       [](RunSettings& s) {
         s.mode = Mode::active_window;
         s.remember_region = false;  // a region-mode rule
         s.target.window_only = true;
       }},
      {"window_only means nothing where there is no window",
       [](Settings& c) { c.window_only = true; },
       {.mode = Mode::all_outputs},
       [](RunSettings& s) {
         // target.window_only is left alone here, so the configured switch must be dropped without
         // an error.
         s.mode = Mode::all_outputs;
         s.remember_region = false;  // a region-mode rule
       }},
      {"--window-only in window mode",
       [](Settings&) {},
       {.mode = Mode::window, .window_only = true},
       [](RunSettings& s) {
         s.mode = Mode::window;
         s.remember_region = false;  // a region-mode rule
         s.target.window_only = true;
       }},
      // The command line lets --raw, --clipboard-only and a file's
      // hand-offs stand only apart: one destination each.
      {"the target and --raw pass through",
       [](Settings&) {},
       {.mode = Mode::output, .raw = true, .monitor = "DP-1"},
       [](RunSettings& s) {
         s.mode = Mode::output;
         s.remember_region = false;  // a region-mode rule
         s.destination = ToStandardOutput{};
         s.target.monitor = "DP-1";
       }},
      {"the target and --clipboard-only pass through, with the would-be name",
       [](Settings&) {},
       {.mode = Mode::output, .clipboard_only = true, .monitor = "DP-1"},
       [](RunSettings& s) {
         s.mode = Mode::output;
         s.remember_region = false;  // a region-mode rule
         // The naming is copied out of the ToFile before the assignment replaces it, so would_be
         // holds the directory and date format the file would have had.
         s.destination = ToClipboard{.would_be = naming_of(s)};
         s.target.monitor = "DP-1";
       }},
      {"the target, --print-path and --edit pass through",
       [](Settings&) {},
       {.mode = Mode::output, .print_path = true, .edit = true, .monitor = "DP-1"},
       [](RunSettings& s) {
         s.mode = Mode::output;
         s.remember_region = false;  // a region-mode rule
         auto& file = std::get<ToFile>(s.destination);
         file.print_path = file.edit = true;
         s.target.monitor = "DP-1";
       }},
      {"the text read from a shot goes to the clipboard and names no file",
       [](Settings&) {},
       {.ocr = true},
       [](RunSettings& s) {
         // The languages come from the defaults, as configured() sets none. would_be stays empty,
         // unlike in the --clipboard-only row.
         s.reading = TextReading{TextReader::ocr, "eng"};
         s.destination = ToClipboard{};
       }},
      {"the text read from a shot goes to standard output with --raw",
       [](Settings&) {},
       {.raw = true, .ocr = true},
       [](RunSettings& s) {
         // --raw changes only where the text goes; the reading is the same as without it.
         s.reading = TextReading{TextReader::ocr, "eng"};
         s.destination = ToStandardOutput{};
       }},
      {"--geometry",
       [](Settings&) {},
       {.geometry = Geometry{1, 2, 3, 4}},
       [](RunSettings& s) {
         // The mode stays region and remember_region stays true: a given geometry changes the
         // target alone.
         s.target.geometry = Geometry{1, 2, 3, 4};
       }},
  };
  for (const Row& row : rows) {
    // Both sides are built anew for each row, so no row sees another's edits.
    Settings config = configured();
    row.configure(config);
    RunSettings want = plain();
    row.expect(want);
    auto got = settle(config, cli_of(row.cli));
    // Stops at the first row that fails to settle, because the comparison below dereferences the
    // result.
    ASSERT_TRUE(got) << row.name << ": " << got.error().message();
    expect_same(*got, want, row.name);
  }
}

TEST(Settle, EditNeedsAnEditCommand) {
  Settings config = configured();
  // configured() names an editor, so it has to be emptied for the rule to apply.
  config.edit_command.clear();
  auto settings = settle(config, cli_of(Options{.edit = true}));
  ASSERT_FALSE(settings);
  EXPECT_EQ(settings.error().message(), "--edit needs edit_command in the configuration");
  // The same configuration settles without --edit: an empty edit_command is an error only when the
  // command line asks for editing.
  EXPECT_TRUE(settle(config, Cli{}));
}

}  // namespace
}  // namespace lumencrop
