// Loading config.toml: defaults, decoding, and the exact error reports.
#include "config/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ostream>

#include <gtest/gtest.h>

#include "settings/setting_table.h"
#include "support/temp_dir.h"

namespace lumencrop {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Settings
// and outside the unnamed one below. Without it a failed comparison would show raw bytes. A
// failure message shows what is streamed here, so a new setting needs its own entry to be seen.
void PrintTo(const Settings& c, std::ostream* os) {
  *os << "{save_dir=" << c.save_dir << ", date_format=" << c.date_format
      << ", notif_timeout=" << c.notif_timeout << ", freeze=" << c.freeze
      << ", freeze_timeout=" << c.freeze_timeout.count()
      << ", capture_timeout=" << c.capture_timeout.count() << ", silent=" << c.silent
      << ", cursor=" << c.cursor << ", png_level=";
  if (c.png_level)
    *os << *c.png_level;
  else
    *os << "absent";
  *os << ", image_type=" << image_type_info(c.image_type).value
      << ", jpeg_quality=" << c.jpeg_quality.value_or(-1) << ", window_only=" << c.window_only;
  *os << ", edit_command=" << ::testing::PrintToString(c.edit_command)
      << ", notification_actions=" << c.notification_actions << "}";
}

namespace {

using testing::TempDir;

class ConfigLoad : public ::testing::Test {
 protected:
  // Fixed variables keep the results independent of who runs the tests: the default save folder
  // and "~" both resolve against /home/ann.
  Environment env{{{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/nonexistent/xdg"}}};
  TempDir dir;

  // Built anew on each call, so a test may change its copy and use it as the expected value.
  Settings defaults() const { return Settings::defaults(env); }

  // The defaults go in as the starting values, config_keys() supplies the known keys, and env is
  // what a leading "~" in save_dir is expanded with.
  Result<Settings> load(const Path& path) const {
    return Settings::load(path, defaults(), config_keys(), env);
  }

  // Writes to the same file each time, replacing the text before it, so a test can call this in a
  // loop. The returned settings don't depend on the file afterwards.
  Result<Settings> load_text(std::string_view text) {
    testing::write_file(dir / "config.toml", std::string(text));
    return load(dir / "config.toml");
  }

  // The load fails with "parsing {path}" and exactly `report` as cause.
  void expect_report(std::string_view text, const std::string& report) {
    const auto config = load_text(text);
    // In a helper an ASSERT leaves just the helper; the calling test goes on.
    ASSERT_FALSE(config.has_value()) << text;
    // Compares the whole chain, outer context first, so an extra or missing level fails as well.
    // The report must match to its last line feed.
    EXPECT_EQ(config.error().chain(),
              (std::vector<std::string>{"parsing " + dir.path() + "/config.toml", report}))
        << text;
  }
};

TEST_F(ConfigLoad, DefaultsAreTheBuiltInValues) {
  // A field not named in this initialiser is compared with the value Settings itself gives it.
  EXPECT_EQ(defaults(), (Settings{.save_dir = "/home/ann/Screenshots",
                                  .date_format = "%Y-%m-%d-%H%M%S",
                                  .notif_timeout = 5000,
                                  .freeze = false,
                                  .freeze_timeout = std::chrono::milliseconds(2000),
                                  .capture_timeout = std::chrono::milliseconds(60000),
                                  .silent = false,
                                  .cursor = false,
                                  .png_level = std::nullopt,
                                  .image_type = ImageType::png,
                                  .png_encoder = PngEncoderChoice::grim,
                                  .jpeg_quality = std::nullopt,
                                  .window_only = false,
                                  .edit_command = {},
                                  .notification_actions = false,
                                  .remember_region = true,
                                  .ocr_languages = "eng"}));
}

TEST_F(ConfigLoad, AbsentFileGivesDefaults) {
  // A regular file used as a folder makes opening "plain/config.toml" fail with ENOTDIR instead of
  // ENOENT; both have to count as absent.
  testing::write_file(dir / "plain", "");
  // The link exists but its target doesn't, so a check of the directory entry alone would take it
  // for a file. The ASSERT keeps the "dangling" case from passing merely because no link was made.
  ASSERT_EQ(symlink((dir.path() + "/nowhere").c_str(), (dir.path() + "/dangling").c_str()), 0);
  // These are the ways of being absent that give defaults. A path that exists but can't be read as
  // a file is an error instead, as DirectoryIsAReadingError shows.
  for (const std::string name : {"missing.toml", "plain/config.toml", "dangling", "no/dir/x"}) {
    const auto config = load(dir.path() + "/" + name);
    ASSERT_TRUE(config.has_value()) << name;
    EXPECT_EQ(*config, defaults()) << name;
  }
}

TEST_F(ConfigLoad, FileWithoutKnownKeysGivesDefaults) {
  // The values are wrong for the settings they resemble, so a key matched by mistake would fail
  // the load. Save_Dir and FREEZE show that case matters, and other.freeze that a dotted key
  // belongs to its table and not to the top level.
  const char* texts[] = {
      "",
      "# only a comment\n\n   # another\n",
      "theme = \"dark\"\nSave_Dir = 5\nFREEZE = 1\n",
      // A table opened by a header is skipped whole, even with bad values.
      ("[general]\nsave_dir = 1\ndate_format = true\nnotif_timeout = -1\n"
       "freeze = \"x\"\nsilent = []\n"),
      "other.freeze = 1\n[[list]]\nsilent = 2\n",
  };
  for (const char* text : texts) {
    const auto config = load_text(text);
    ASSERT_TRUE(config.has_value()) << text;
    EXPECT_EQ(*config, defaults()) << text;
  }
}

TEST_F(ConfigLoad, KeysLeftOutKeepTheirDefaults) {
  const auto config = load_text("notif_timeout = 2000\n");
  ASSERT_TRUE(config.has_value());
  Settings expected = defaults();
  // The expected value is the full set of defaults with one change, so a load that reset some
  // other setting would show up too.
  expected.notif_timeout = 2000;
  EXPECT_EQ(*config, expected);
}

TEST_F(ConfigLoad, ReadsEveryKey) {
  // Where DefaultsAreTheBuiltInValues lists a default, the value here differs from it, so a key
  // that was ignored can't pass unnoticed. The keys are also in another order than the fields. In
  // date_format the C++ "\\t" reaches the file as the TOML escape \t and comes back as a tab;
  // save_dir uses a single-quoted literal string.
  const auto config = load_text(
      "silent = true\n"
      "freeze = true\n"
      "notif_timeout = 0\n"
      "date_format = \"%s\\t\xC3\xA9\"\n"
      "save_dir = '/srv/shots'\n"
      "cursor = true\n"
      "edit_command = [\"satty\", \"--filename\"]\n"
      "png_level = 0\n"
      "freeze_timeout = 60000\n"
      "capture_timeout = 1000\n"
      "image_type = \"jpeg\"\n"
      "png_encoder = \"lumencrop\"\n"
      "capture = \"lumencrop\"\n"
      "jpeg_quality = 90\n"
      "window_only = true\n"
      "notification_actions = true\n"
      "remember_region = false\n"
      "ocr_languages = \"eng+deu_latf\"\n");
  ASSERT_TRUE(config.has_value());
  // png_level = 0 must arrive as a present 0, not as an absent level.
  EXPECT_EQ(*config, (Settings{.save_dir = "/srv/shots",
                               .date_format = "%s\t\xC3\xA9",
                               .notif_timeout = 0,
                               .freeze = true,
                               .freeze_timeout = std::chrono::milliseconds(60000),
                               .capture_timeout = std::chrono::milliseconds(1000),
                               .silent = true,
                               .cursor = true,
                               .png_level = 0,
                               .image_type = ImageType::jpeg,
                               .png_encoder = PngEncoderChoice::lumencrop,
                               .capture = CaptureChoice::lumencrop,
                               .jpeg_quality = 90,
                               .window_only = true,
                               .edit_command = {"satty", "--filename"},
                               .notification_actions = true,
                               .remember_region = false,
                               .ocr_languages = "eng+deu_latf"}));
}

TEST_F(ConfigLoad, NotifTimeoutAcceptsTheWholeU32Range) {
  // The top value is 2^32 - 1, once in decimal and once as 0xFFFFFFFF, since TOML allows
  // hexadecimal integers. One more, 4294967296, is refused in the NotifTimeoutTooLarge case. The u
  // suffixes give the pairs one common type, which the braced list needs.
  for (const auto& [text, value] :
       {std::pair{"notif_timeout = 0", 0u}, std::pair{"notif_timeout = 4294967295", 4294967295u},
        std::pair{"notif_timeout = 0xFFFFFFFF", 4294967295u}}) {
    const auto config = load_text(text);
    ASSERT_TRUE(config.has_value()) << text;
    EXPECT_EQ(config->notif_timeout, value) << text;
  }
}

TEST_F(ConfigLoad, FreezeTimeoutTakesZeroToSixtySeconds) {
  // Both ends are included, and the unit is the millisecond: 60000 is 60 seconds. The neighbours
  // -5 and 60001 are refused among the report cases.
  for (const auto& [text, value] :
       {std::pair{"freeze_timeout = 0", 0}, std::pair{"freeze_timeout = 60000", 60000}}) {
    const auto config = load_text(text);
    ASSERT_TRUE(config.has_value()) << text;
    EXPECT_EQ(config->freeze_timeout, std::chrono::milliseconds(value)) << text;
  }
}

TEST_F(ConfigLoad, CaptureTimeoutTakesOneSecondToTenMinutes) {
  // The default lies inside the range that a file may set.
  EXPECT_EQ(defaults().capture_timeout, std::chrono::milliseconds(60000));
  // The lower end is 1000, not 0, so a file can't switch the limit off. 999 and 600001 are refused
  // among the report cases.
  for (const auto& [text, value] :
       {std::pair{"capture_timeout = 1000", 1000}, std::pair{"capture_timeout = 600000", 600000}}) {
    const auto config = load_text(text);
    ASSERT_TRUE(config.has_value()) << text;
    EXPECT_EQ(config->capture_timeout, std::chrono::milliseconds(value)) << text;
  }
}

TEST_F(ConfigLoad, ImageTypeAndJpegQualityTakeTheirWholeRange) {
  // Covers the two types that ReadsEveryKey doesn't, one in a basic string and one in a literal
  // string; the quoting must make no difference.
  for (const auto& [text, type] : {std::pair{"image_type = \"png\"", ImageType::png},
                                   std::pair{"image_type = 'ppm'", ImageType::ppm}}) {
    const auto config = load_text(text);
    ASSERT_TRUE(config.has_value()) << text;
    EXPECT_EQ(config->image_type, type) << text;
  }
  // Both ends are valid, and 0 has to stay distinct from a quality that was never set. 101 is
  // refused in the JpegQualityTooLarge case.
  for (const int quality : {0, 100}) {
    const auto config = load_text("jpeg_quality = " + std::to_string(quality));
    ASSERT_TRUE(config.has_value()) << quality;
    EXPECT_EQ(config->jpeg_quality, quality);
  }
}

TEST_F(ConfigLoad, PngLevelTakesZeroToNine) {
  // TOML allows a leading plus sign, so +1 reads as 1. The lower end, 0, is covered by
  // ReadsEveryKey, and 10 and -1 by the report cases.
  for (const auto& [text, value] :
       {std::pair{"png_level = 9", 9}, std::pair{"png_level = +1", 1}}) {
    const auto config = load_text(text);
    ASSERT_TRUE(config.has_value()) << text;
    EXPECT_EQ(config->png_level, value) << text;
  }
  // Left out, the level is absent rather than some number, so later code can tell that the user
  // chose none.
  EXPECT_EQ(defaults().png_level, std::nullopt);
  EXPECT_FALSE(defaults().cursor);
}

TEST_F(ConfigLoad, SaveDirHasTheTildeExpanded) {
  // A tilde is expanded when it stands alone or before a slash, so "~/shots" gives
  // /home/ann/shots. "~bob" is not looked up as a user, variables such as $HOME stay as text, and
  // a relative path stays relative.
  const std::pair<const char*, const char*> cases[] = {
      {"save_dir = \"~\"", "/home/ann"},
      {"save_dir = \"~/shots\"", "/home/ann/shots"},
      {"save_dir = \"~bob/shots\"", "~bob/shots"},
      {"save_dir = \"$HOME/shots\"", "$HOME/shots"},
      {"save_dir = \"shots\"", "shots"}};
  for (const auto& [text, save_dir] : cases) {
    const auto config = load_text(text);
    ASSERT_TRUE(config.has_value()) << text;
    EXPECT_EQ(config->save_dir, save_dir) << text;
  }
}

TEST_F(ConfigLoad, ByteOrderMarkIsSkipped) {
  // A hexadecimal escape in C++ runs on for as long as hexadecimal digits follow. The n of
  // notif_timeout ends \xBF here, but the f of freeze would be taken into it, which is why the
  // next literal is split in two.
  const auto config = load_text("\xEF\xBB\xBFnotif_timeout = 2000\n");
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->notif_timeout, 2000u);
  // Positions in a report count from after the mark.
  expect_report(
      "\xEF\xBB\xBF"
      "freeze = 1\n",
      "TOML parse error at line 1, column 10\n"
      "  |\n"
      "1 | freeze = 1\n"
      "  |          ^\n"
      "invalid type: integer `1`, expected a boolean\n");
}

// One row gives a whole config file and the complete report it must produce.
struct ReportCase {
  // Becomes the suffix of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  const char* text;
  // Holds the position, the source line between two gutter lines, and the reason. Columns count
  // from 1: in "save_dir = 5" the key takes 1 to 8, then come a space, the equals sign and a
  // space, so the 5 is at column 12. The carets below cover the value as written, quotes included:
  // "5000" in quotes gets six.
  const char* report;
};

// ConfigLoad already derives from ::testing::Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second Test base.
class ConfigDecodingError : public ConfigLoad, public ::testing::WithParamInterface<ReportCase> {};

// "invalid type" means that the TOML type is wrong, as with 5000.0 for a u32, which is not
// converted. "invalid value" means that the type fits but the value doesn't, as with -1 or an
// unknown name.
TEST_P(ConfigDecodingError, ReportsTheValueWithItsPosition) {
  expect_report(GetParam().text, GetParam().report);
}

// A value that spans lines is underlined to the end of its first line, so "[ true," gets seven
// carets. Caret counts go by bytes: "hé" in quotes is four characters but five bytes, hence five
// carets. A bad word inside edit_command is marked itself, not its array. A date and a table are
// both reported as a map, and a [freeze] header counts as a value for the key freeze. With several
// bad values, the first in the document is reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigDecodingError,
    ::testing::Values(
        ReportCase{"SaveDirInteger", "save_dir = 5\n",
                   "TOML parse error at line 1, column 12\n"
                   "  |\n"
                   "1 | save_dir = 5\n"
                   "  |            ^\n"
                   "invalid type: integer `5`, expected path string\n"},
        // Only language names joined by "+" reach tesseract's command line.
        ReportCase{"OcrLanguagesWithASpace", "ocr_languages = \"eng deu\"\n",
                   "TOML parse error at line 1, column 17\n"
                   "  |\n"
                   "1 | ocr_languages = \"eng deu\"\n"
                   "  |                 ^^^^^^^^^\n"
                   "invalid value: string \"eng deu\", expected language names of letters, "
                   "digits and _ joined by +\n"},
        ReportCase{"OcrLanguagesEmptyName", "ocr_languages = 'eng++deu'\n",
                   "TOML parse error at line 1, column 17\n"
                   "  |\n"
                   "1 | ocr_languages = 'eng++deu'\n"
                   "  |                 ^^^^^^^^^^\n"
                   "invalid value: string \"eng++deu\", expected language names of letters, "
                   "digits and _ joined by +\n"},
        ReportCase{"OcrLanguagesOption", "ocr_languages = '--psm'\n",
                   "TOML parse error at line 1, column 17\n"
                   "  |\n"
                   "1 | ocr_languages = '--psm'\n"
                   "  |                 ^^^^^^^\n"
                   "invalid value: string \"--psm\", expected language names of letters, "
                   "digits and _ joined by +\n"},
        ReportCase{"DateFormatBoolean", "date_format = true\n",
                   "TOML parse error at line 1, column 15\n"
                   "  |\n"
                   "1 | date_format = true\n"
                   "  |               ^^^^\n"
                   "invalid type: boolean `true`, expected a string\n"},
        ReportCase{"NotifTimeoutFloat", "notif_timeout = 5000.0\n",
                   "TOML parse error at line 1, column 17\n"
                   "  |\n"
                   "1 | notif_timeout = 5000.0\n"
                   "  |                 ^^^^^^\n"
                   "invalid type: floating point `5000.0`, expected u32\n"},
        ReportCase{"NotifTimeoutString", "notif_timeout = \"5000\"\n",
                   "TOML parse error at line 1, column 17\n"
                   "  |\n"
                   "1 | notif_timeout = \"5000\"\n"
                   "  |                 ^^^^^^\n"
                   "invalid type: string \"5000\", expected u32\n"},
        ReportCase{"NotifTimeoutNegative", "notif_timeout = -1\n",
                   "TOML parse error at line 1, column 17\n"
                   "  |\n"
                   "1 | notif_timeout = -1\n"
                   "  |                 ^^\n"
                   "invalid value: integer `-1`, expected u32\n"},
        ReportCase{"NotifTimeoutTooLarge", "notif_timeout = 4294967296 # 2^32\n",
                   "TOML parse error at line 1, column 17\n"
                   "  |\n"
                   "1 | notif_timeout = 4294967296 # 2^32\n"
                   "  |                 ^^^^^^^^^^\n"
                   "invalid value: integer `4294967296`, expected u32\n"},
        ReportCase{"FreezeTimeoutTooLarge", "freeze_timeout = 60001\n",
                   "TOML parse error at line 1, column 18\n"
                   "  |\n"
                   "1 | freeze_timeout = 60001\n"
                   "  |                  ^^^^^\n"
                   "invalid value: integer `60001`, expected an integer from 0 to 60000\n"},
        ReportCase{"FreezeTimeoutNegative", "freeze_timeout = -5\n",
                   "TOML parse error at line 1, column 18\n"
                   "  |\n"
                   "1 | freeze_timeout = -5\n"
                   "  |                  ^^\n"
                   "invalid value: integer `-5`, expected an integer from 0 to 60000\n"},
        ReportCase{"FreezeTimeoutSeconds", "freeze_timeout = 2.5\n",
                   "TOML parse error at line 1, column 18\n"
                   "  |\n"
                   "1 | freeze_timeout = 2.5\n"
                   "  |                  ^^^\n"
                   "invalid type: floating point `2.5`, expected an integer from 0 to 60000\n"},
        ReportCase{"CaptureTimeoutTooShort", "\ncapture_timeout = 999\n",
                   "TOML parse error at line 2, column 19\n"
                   "  |\n"
                   "2 | capture_timeout = 999\n"
                   "  |                   ^^^\n"
                   "invalid value: integer `999`, expected an integer from 1000 to 600000\n"},
        ReportCase{"CaptureTimeoutTooLong", "capture_timeout = 600001\n",
                   "TOML parse error at line 1, column 19\n"
                   "  |\n"
                   "1 | capture_timeout = 600001\n"
                   "  |                   ^^^^^^\n"
                   "invalid value: integer `600001`, expected an integer from 1000 to 600000\n"},
        ReportCase{"CaptureTimeoutText", "capture_timeout = \"60s\"\n",
                   "TOML parse error at line 1, column 19\n"
                   "  |\n"
                   "1 | capture_timeout = \"60s\"\n"
                   "  |                   ^^^^^\n"
                   "invalid type: string \"60s\", expected an integer from 1000 to 600000\n"},
        ReportCase{"PngEncoderUnknown", "png_encoder = \"fast\"\n",
                   "TOML parse error at line 1, column 15\n"
                   "  |\n"
                   "1 | png_encoder = \"fast\"\n"
                   "  |               ^^^^^^\n"
                   "invalid value: string \"fast\", expected one of \"grim\", \"lumencrop\"\n"},
        ReportCase{"PngEncoderBoolean", "png_encoder = true\n",
                   "TOML parse error at line 1, column 15\n"
                   "  |\n"
                   "1 | png_encoder = true\n"
                   "  |               ^^^^\n"
                   "invalid type: boolean `true`, expected one of \"grim\", \"lumencrop\"\n"},
        ReportCase{"CaptureUnknown", "capture = \"wayland\"\n",
                   "TOML parse error at line 1, column 11\n"
                   "  |\n"
                   "1 | capture = \"wayland\"\n"
                   "  |           ^^^^^^^^^\n"
                   "invalid value: string \"wayland\", expected one of \"grim\", \"lumencrop\"\n"},
        ReportCase{"ImageTypeUnknown", "image_type = \"PNG\"\n",
                   "TOML parse error at line 1, column 14\n"
                   "  |\n"
                   "1 | image_type = \"PNG\"\n"
                   "  |              ^^^^^\n"
                   "invalid value: string \"PNG\", expected one of \"png\", \"jpeg\", \"ppm\"\n"},
        ReportCase{"ImageTypeBoolean", "image_type = true\n",
                   "TOML parse error at line 1, column 14\n"
                   "  |\n"
                   "1 | image_type = true\n"
                   "  |              ^^^^\n"
                   "invalid type: boolean `true`, expected one of \"png\", \"jpeg\", \"ppm\"\n"},
        ReportCase{"JpegQualityTooLarge", "jpeg_quality = 101\n",
                   "TOML parse error at line 1, column 16\n"
                   "  |\n"
                   "1 | jpeg_quality = 101\n"
                   "  |                ^^^\n"
                   "invalid value: integer `101`, expected an integer from 0 to 100\n"},
        ReportCase{"WindowOnlyString", "window_only = \"yes\"\n",
                   "TOML parse error at line 1, column 15\n"
                   "  |\n"
                   "1 | window_only = \"yes\"\n"
                   "  |               ^^^^^\n"
                   "invalid type: string \"yes\", expected a boolean\n"},
        ReportCase{"NotificationActionsInteger", "notification_actions = 1\n",
                   "TOML parse error at line 1, column 24\n"
                   "  |\n"
                   "1 | notification_actions = 1\n"
                   "  |                        ^\n"
                   "invalid type: integer `1`, expected a boolean\n"},
        ReportCase{"PngLevelTooLarge", "png_level = 10\n",
                   "TOML parse error at line 1, column 13\n"
                   "  |\n"
                   "1 | png_level = 10\n"
                   "  |             ^^\n"
                   "invalid value: integer `10`, expected an integer from 0 to 9\n"},
        ReportCase{"PngLevelNegative", "\npng_level = -1\n",
                   "TOML parse error at line 2, column 13\n"
                   "  |\n"
                   "2 | png_level = -1\n"
                   "  |             ^^\n"
                   "invalid value: integer `-1`, expected an integer from 0 to 9\n"},
        ReportCase{"PngLevelFloat", "png_level = 6.0\n",
                   "TOML parse error at line 1, column 13\n"
                   "  |\n"
                   "1 | png_level = 6.0\n"
                   "  |             ^^^\n"
                   "invalid type: floating point `6.0`, expected an integer from 0 to 9\n"},
        ReportCase{"PngLevelString", "png_level = \"6\"\n",
                   "TOML parse error at line 1, column 13\n"
                   "  |\n"
                   "1 | png_level = \"6\"\n"
                   "  |             ^^^\n"
                   "invalid type: string \"6\", expected an integer from 0 to 9\n"},
        ReportCase{"CursorString", "cursor = \"yes\"\n",
                   "TOML parse error at line 1, column 10\n"
                   "  |\n"
                   "1 | cursor = \"yes\"\n"
                   "  |          ^^^^^\n"
                   "invalid type: string \"yes\", expected a boolean\n"},
        ReportCase{"FreezeInteger", "freeze = 1\n",
                   "TOML parse error at line 1, column 10\n"
                   "  |\n"
                   "1 | freeze = 1\n"
                   "  |          ^\n"
                   "invalid type: integer `1`, expected a boolean\n"},
        ReportCase{"SilentStringWithEscapes", "silent = \"y\\\"e\\\\s\\n\"\n",
                   "TOML parse error at line 1, column 10\n"
                   "  |\n"
                   "1 | silent = \"y\\\"e\\\\s\\n\"\n"
                   "  |          ^^^^^^^^^^^\n"
                   "invalid type: string \"y\\\"e\\\\s\\n\", expected a boolean\n"},
        ReportCase{"SilentMultibyteString", "silent = \"h\xC3\xA9\"\n",
                   "TOML parse error at line 1, column 10\n"
                   "  |\n"
                   "1 | silent = \"h\xC3\xA9\"\n"
                   "  |          ^^^^^\n"
                   "invalid type: string \"h\xC3\xA9\", expected a boolean\n"},
        ReportCase{"FreezeArraySpanningLines", "freeze = [ true,\n  false ]\n",
                   "TOML parse error at line 1, column 10\n"
                   "  |\n"
                   "1 | freeze = [ true,\n"
                   "  |          ^^^^^^^\n"
                   "invalid type: sequence, expected a boolean\n"},
        ReportCase{"SilentInlineTable", "silent = { on = true }\n",
                   "TOML parse error at line 1, column 10\n"
                   "  |\n"
                   "1 | silent = { on = true }\n"
                   "  |          ^^^^^^^^^^^^^\n"
                   "invalid type: map, expected a boolean\n"},
        ReportCase{"DateFormatDateTime", "date_format = 1979-05-27T07:32:00Z\n",
                   "TOML parse error at line 1, column 15\n"
                   "  |\n"
                   "1 | date_format = 1979-05-27T07:32:00Z\n"
                   "  |               ^^^^^^^^^^^^^^^^^^^^\n"
                   "invalid type: map, expected a string\n"},
        ReportCase{"SectionHeaderNamedAfterKey", "theme = 1\n\n[freeze]\non = true\n",
                   "TOML parse error at line 3, column 1\n"
                   "  |\n"
                   "3 | [freeze]\n"
                   "  | ^^^^^^^^\n"
                   "invalid type: map, expected a boolean\n"},
        ReportCase{"FirstErrorInDocumentOrder", "silent = 1\nfreeze = 2\ndate_format = 3\n",
                   "TOML parse error at line 1, column 10\n"
                   "  |\n"
                   "1 | silent = 1\n"
                   "  |          ^\n"
                   "invalid type: integer `1`, expected a boolean\n"},
        ReportCase{"EditCommandString", "edit_command = \"satty\"\n",
                   "TOML parse error at line 1, column 16\n"
                   "  |\n"
                   "1 | edit_command = \"satty\"\n"
                   "  |                ^^^^^^^\n"
                   "invalid type: string \"satty\", expected a non-empty array of strings\n"},
        ReportCase{"EditCommandEmpty", "edit_command = []\n",
                   "TOML parse error at line 1, column 16\n"
                   "  |\n"
                   "1 | edit_command = []\n"
                   "  |                ^^\n"
                   "invalid length 0, expected a non-empty array of strings\n"},
        ReportCase{"EditCommandWordNotAString", "edit_command = [\"satty\", 1]\n",
                   "TOML parse error at line 1, column 26\n"
                   "  |\n"
                   "1 | edit_command = [\"satty\", 1]\n"
                   "  |                          ^\n"
                   "invalid type: integer `1`, expected a string\n"},
        ReportCase{"ErrorAfterGoodKeys",
                   "date_format = \"%F\"\n# comment\nsave_dir = \"/x\"\nsilent = 0.5\n",
                   "TOML parse error at line 4, column 10\n"
                   "  |\n"
                   "4 | silent = 0.5\n"
                   "  |          ^^^\n"
                   "invalid type: floating point `0.5`, expected a boolean\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigLoad, SyntaxErrorOnALaterLineHasAWiderGutter) {
  std::string text;
  for (int i = 1; i <= 11; ++i) text += "# line " + std::to_string(i) + "\n";
  // A bare yes is not a TOML value, so this fails in the parser before settings are decoded. A
  // syntax error gets a single caret, at the position where parsing stopped.
  text += "freeze = yes\n";
  expect_report(text,
                "TOML parse error at line 12, column 10\n"
                "   |\n"
                "12 | freeze = yes\n"
                "   |          ^\n"
                "Error while parsing value: could not determine value type\n");
}

TEST_F(ConfigLoad, DuplicateKeyIsASyntaxError) {
  // Each line would be fine alone, and the values have the right type. The repeated key must fail
  // the load rather than let the first or last value win, and the position is that of the second
  // value.
  expect_report("freeze = true\nsilent = false\nfreeze = false\n",
                "TOML parse error at line 3, column 10\n"
                "  |\n"
                "3 | freeze = false\n"
                "  |          ^\n"
                "Error while parsing key-value pair: cannot redefine existing boolean "
                "'freeze'\n");
}

TEST_F(ConfigLoad, SyntaxErrorColumnCountsCharacters) {
  // Each é takes two bytes but counts as one column. The opening quote is at column 15, the two
  // letters at 16 and 17, the closing quote at 18, and the x at 20; counted in bytes it would be
  // 22.
  expect_report("date_format = \"\xC3\xA9\xC3\xA9\" x\n",
                "TOML parse error at line 1, column 20\n"
                "  |\n"
                "1 | date_format = \"\xC3\xA9\xC3\xA9\" x\n"
                "  |                    ^\n"
                "Error while parsing key-value pair: expected a comment or whitespace, saw 'x'\n");
}

TEST_F(ConfigLoad, InvalidUtf8IsAReadingError) {
  // The byte FF never occurs in valid UTF-8. The outer message says "reading" and not "parsing",
  // so the encoding is checked before the text is taken as TOML, and the error carries no line or
  // column. That is why expect_report() doesn't fit here.
  const auto config = load_text("date_format = \"\xFF\"\n");
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().chain(),
            (std::vector<std::string>{"reading " + dir.path() + "/config.toml",
                                      "stream did not contain valid UTF-8"}));
}

TEST_F(ConfigLoad, DirectoryIsAReadingError) {
  // A directory exists, so unlike an absent file it must not fall back to defaults without a word.
  // 21 is EISDIR on Linux.
  const auto config = load(dir.path());
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().chain(),
            (std::vector<std::string>{"reading " + dir.path(), "Is a directory (os error 21)"}));
}

TEST_F(ConfigLoad, PathInMessagesIsShownLossily) {
  // Linux file names are bytes and needn't be UTF-8, so a config path can hold an FF.
  const std::string path = dir / "bad\xFFname.toml";
  // The file has to be found under its raw name and then fail on its content, since the path
  // appears in the message just when loading fails.
  testing::write_file(path, "freeze = 1\n");
  const auto config = load(path);
  ASSERT_FALSE(config.has_value());
  // The FF is shown as U+FFFD, the replacement character, whose UTF-8 form is EF BF BD. The
  // message stays valid UTF-8 although the path isn't. Just the outer message is compared, as the
  // report below it is covered by the cases above.
  EXPECT_EQ(config.error().message(), "parsing " + dir.path() + "/bad\xEF\xBF\xBDname.toml");
}

}  // namespace
}  // namespace lumencrop
