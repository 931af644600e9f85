// Where the configuration and the command line meet: each row is one
// configuration, one command line, and the settings of the run they give.
#include "settings/settle.h"

#include <gtest/gtest.h>

namespace lumencrop {
namespace {

using namespace std::chrono_literals;

Config configured() {
  Config config = Config::defaults(Environment{});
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

// The settings the configuration above gives on a bare "region".
RunSettings plain() {
  return RunSettings{.mode = Mode::region,
                     .freeze_timeout = 750ms,
                     .grim = {.png_level = 3, .jpeg_quality = 80},
                     .capture_timeout = 2500ms,
                     .save_dir = "/pictures",
                     .date_format = "%F",
                     .notif_timeout = 1234,
                     .notification_actions = true,
                     .edit_command = {"editor", "--new"}};
}

void expect_same(const RunSettings& got, const RunSettings& want, const std::string& row) {
  EXPECT_EQ(got.mode, want.mode) << row;
  EXPECT_EQ(got.target.window_only, want.target.window_only) << row;
  EXPECT_EQ(got.target.monitor, want.target.monitor) << row;
  EXPECT_EQ(got.target.geometry, want.target.geometry) << row;
  EXPECT_EQ(got.delay, want.delay) << row;
  EXPECT_EQ(got.freeze, want.freeze) << row;
  EXPECT_EQ(got.freeze_timeout, want.freeze_timeout) << row;
  EXPECT_EQ(got.capture_timeout, want.capture_timeout) << row;
  EXPECT_EQ(got.grim.cursor, want.grim.cursor) << row;
  EXPECT_EQ(got.grim.png_level, want.grim.png_level) << row;
  EXPECT_EQ(got.grim.type, want.grim.type) << row;
  EXPECT_EQ(got.grim.jpeg_quality, want.grim.jpeg_quality) << row;
  EXPECT_EQ(got.grim.png_encoder, want.grim.png_encoder) << row;
  EXPECT_EQ(got.grim.capture, want.grim.capture) << row;
  EXPECT_EQ(got.raw, want.raw) << row;
  EXPECT_EQ(got.clipboard_only, want.clipboard_only) << row;
  EXPECT_EQ(got.save_dir, want.save_dir) << row;
  EXPECT_EQ(got.file_name, want.file_name) << row;
  EXPECT_EQ(got.date_format, want.date_format) << row;
  EXPECT_EQ(got.silent, want.silent) << row;
  EXPECT_EQ(got.notif_timeout, want.notif_timeout) << row;
  EXPECT_EQ(got.notification_actions, want.notification_actions) << row;
  EXPECT_EQ(got.edit, want.edit) << row;
  EXPECT_EQ(got.edit_command, want.edit_command) << row;
  EXPECT_EQ(got.print_path, want.print_path) << row;
}

struct Row {
  std::string name;
  void (*configure)(Config&);
  Cli cli;
  void (*expect)(RunSettings&);
};

TEST(Settle, EachRuleOnce) {
  const std::vector<Row> rows{
      {"nothing set", [](Config&) {}, {}, [](RunSettings&) {}},
      {"switches of either side turn it on",
       [](Config& c) { c.silent = c.cursor = c.freeze = true; },
       {.mode = Mode::output},
       [](RunSettings& s) {
         s.mode = Mode::output;
         s.silent = s.grim.cursor = s.freeze = true;
       }},
      {"the command line's switches",
       [](Config&) {},
       {.silent = true, .freeze = true, .cursor = true},
       [](RunSettings& s) { s.silent = s.freeze = s.grim.cursor = true; }},
      {"a delay turns the configured freeze off",
       [](Config& c) { c.freeze = true; },
       {.mode = Mode::active_output, .delay = 2s},
       [](RunSettings& s) {
         s.mode = Mode::active_output;
         s.delay = 2s;
       }},
      {"--output-dir and --filename replace the directory and the dated name",
       [](Config&) {},
       {.output_dir = "/elsewhere", .filename = "shot.png"},
       [](RunSettings& s) {
         s.save_dir = "/elsewhere";
         s.file_name = "shot.png";
       }},
      {"--type replaces the configured type",
       [](Config& c) { c.image_type = ImageType::ppm; },
       {.image_type = ImageType::jpeg},
       [](RunSettings& s) { s.grim.type = ImageType::jpeg; }},
      {"--png-encoder replaces the configured encoder",
       [](Config& c) { c.png_encoder = PngEncoderChoice::lumencrop; },
       {.png_encoder = PngEncoderChoice::grim},
       [](RunSettings&) {}},
      {"the configured encoder stands alone",
       [](Config& c) { c.png_encoder = PngEncoderChoice::lumencrop; },
       {},
       [](RunSettings& s) { s.grim.png_encoder = PngEncoderChoice::lumencrop; }},
      {"--capture replaces the configured backend",
       [](Config& c) { c.capture = CaptureChoice::lumencrop; },
       {.capture = CaptureChoice::grim},
       [](RunSettings&) {}},
      {"the configured backend stands alone",
       [](Config& c) { c.capture = CaptureChoice::lumencrop; },
       {},
       [](RunSettings& s) { s.grim.capture = CaptureChoice::lumencrop; }},
      {"the configured type stands alone",
       [](Config& c) { c.image_type = ImageType::ppm; },
       {},
       [](RunSettings& s) { s.grim.type = ImageType::ppm; }},
      {"window_only from the configuration in a window mode",
       [](Config& c) { c.window_only = true; },
       {.mode = Mode::active_window},
       [](RunSettings& s) {
         s.mode = Mode::active_window;
         s.target.window_only = true;
       }},
      {"window_only means nothing where there is no window",
       [](Config& c) { c.window_only = true; },
       {.mode = Mode::all_outputs},
       [](RunSettings& s) { s.mode = Mode::all_outputs; }},
      {"--window-only in window mode",
       [](Config&) {},
       {.mode = Mode::window, .window_only = true},
       [](RunSettings& s) {
         s.mode = Mode::window;
         s.target.window_only = true;
       }},
      {"the target and output options pass through",
       [](Config&) {},
       {.mode = Mode::output,
        .clipboard_only = true,
        .raw = true,
        .print_path = true,
        .edit = true,
        .monitor = "DP-1"},
       [](RunSettings& s) {
         s.mode = Mode::output;
         s.clipboard_only = s.raw = s.print_path = s.edit = true;
         s.target.monitor = "DP-1";
       }},
      {"--geometry",
       [](Config&) {},
       {.geometry = Geometry{1, 2, 3, 4}},
       [](RunSettings& s) {
         s.target.geometry = Geometry{1, 2, 3, 4};
       }},
  };
  for (const Row& row : rows) {
    Config config = configured();
    row.configure(config);
    RunSettings want = plain();
    row.expect(want);
    auto got = settle(config, row.cli);
    ASSERT_TRUE(got) << row.name << ": " << got.error().message();
    expect_same(*got, want, row.name);
  }
}

TEST(Settle, EditNeedsAnEditCommand) {
  Config config = configured();
  config.edit_command.clear();
  auto settings = settle(config, Cli{.edit = true});
  ASSERT_FALSE(settings);
  EXPECT_EQ(settings.error().message(), "--edit needs edit_command in the configuration");
  EXPECT_TRUE(settle(config, Cli{}));
}

}  // namespace
}  // namespace lumencrop
