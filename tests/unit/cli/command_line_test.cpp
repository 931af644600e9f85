// The command-line parser's table of accepted and rejected argument lists:
// what each accepted list gives the run, and how each rejected one ends.
#include "cli/command_line.h"

#include <sstream>

#include <gtest/gtest.h>

#include "settings/setting_table.h"

namespace lumencrop {
namespace {

using Args = std::vector<std::string>;
using namespace std::chrono_literals;

// What a parsed command line gives the run, field by field: the mode and
// the run's own options as parsed, each setting as the options' changes
// leave it, and an option with a value as that value when given.
struct Given {
  Mode mode = Mode::region;
  bool clipboard_only = false, silent = false, freeze = false, cursor = false;
  std::optional<Path> output_dir{};
  std::optional<std::string> filename{};
  std::optional<Path> config{};
  std::optional<std::chrono::nanoseconds> delay{};
  bool window_only = false;
  std::optional<std::string> monitor{};
  std::optional<Geometry> geometry{};
  std::optional<ImageType> image_type{};
};

// The value an option put into `field`: the same over two settings that
// differ there, else nothing.
template <auto field, typename T>
std::optional<T> replaced(const Cli& cli, T one, T other) {
  // A plain setting can't tell "never set" from "set to its default", so the options are applied
  // to two settings that differ in this field. With "-o dir" both come back as "dir", which is
  // returned; without it they stay "a" and "b", which gives nullopt. Callers must pass two values
  // that differ, or an untouched field would look given.
  Settings a, b;
  a.*field = one;
  b.*field = other;
  const T from_a = cli.applied_to(a).*field;
  if (from_a != cli.applied_to(b).*field) return std::nullopt;
  return from_a;
}

// Flattens a Cli into plain fields the tests can compare. Fields whose unset state already shows
// in Settings, such as delay, monitor and geometry, are read straight from the result; save_dir
// and image_type hold a value in any case, so they go through replaced().
Given given_by(const Cli& cli) {
  // Starting from a fresh Settings keeps config files out of the picture: what differs from its
  // defaults was put there by the options.
  const Settings s = cli.applied_to(Settings{});
  return {.mode = cli.mode,
          .clipboard_only = s.clipboard_only,
          .silent = s.silent,
          .freeze = s.freeze,
          .cursor = s.cursor,
          .output_dir = replaced<&Settings::save_dir>(cli, Path("a"), Path("b")),
          .filename = s.file_name,
          .config = cli.config,
          .delay = s.delay,
          .window_only = s.window_only,
          .monitor = s.monitor,
          .geometry = s.geometry,
          .image_type = replaced<&Settings::image_type>(cli, ImageType::png, ImageType::jpeg)};
}

// `cli` holds the parsed fields, or the exit status when the run ends at the command line. Status
// 0 sits in the error slot too, for help and version.
struct Parsed {
  tl::expected<Given, int> cli;
  std::string out, err;
};

// Takes its list by value because it adds the program name in front; the cases then list just what
// a user types after it.
Parsed parse(Args args) {
  args.insert(args.begin(), "/usr/bin/lumencrop");
  std::ostringstream out, err;
  auto cli = parse_command_line(args, command_line_definition(), out, err);
  // map() converts a successful Cli and hands an exit status through unchanged. The streams are
  // read here, after the parser has written to them.
  return {cli.map(given_by), out.str(), err.str()};
}

// Without a line feed, find() gives npos and substr() returns the whole text, so a one-line or
// empty text needs no special case.
std::string first_line(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

// Cli's fields, each with its default, so that a case names only a prefix.
struct Expected {
  // The rows fill these fields by position, so their order is part of the table:
  // {Mode::active_output, false, true} sets silent. A field inserted in the middle would shift the
  // values of the rows that reach past it; add new ones at the end.
  Mode mode = Mode::region;
  bool clipboard_only = false;
  bool silent = false;
  bool freeze = false;
  std::optional<std::string> output_dir{};
  std::optional<std::string> filename{};
  std::optional<std::string> config{};
  bool cursor = false;
  // Held in nanoseconds so that the rows' 1500ms and 2s convert without loss.
  std::optional<std::chrono::nanoseconds> delay{};
};

struct Accepted {
  Args args;
  Expected expected;
};

TEST(ParseCommandLineTest, AcceptedListsGiveTheirModeAndOptions) {
  // Skips an optional field on the way to a later one. It differs from "": "--filename=" expects a
  // file name that was given and is empty, not one left out.
  const std::optional<std::string> none;
  // The mode word may stand before or after the options. Short switches can share one dash, and a
  // short option with a value may end such a group: "-cd2" is the clipboard switch followed by a
  // delay of 2 seconds. "~/x" is expected back as typed, since the parser doesn't expand it.
  const std::vector<Accepted> cases{
      {{"region"}, {Mode::region}},
      {{"window"}, {Mode::window}},
      {{"output"}, {Mode::output}},
      {{"active-window", "-z"}, {Mode::active_window, false, false, true}},
      {{"active-output", "--silent"}, {Mode::active_output, false, true}},
      {{"-csz", "region"}, {Mode::region, true, true, true}},
      {{"region", "-o", "dir", "-f", "shot.png"},
       {Mode::region, false, false, false, "dir", "shot.png"}},
      {{"region", "--output-dir=a b", "--filename=x"},
       {Mode::region, false, false, false, "a b", "x"}},
      {{"region", "--filename="}, {Mode::region, false, false, false, none, ""}},
      {{"region", "--filename", ""}, {Mode::region, false, false, false, none, ""}},
      {{"output", "--config", "c.toml"}, {Mode::output, false, false, false, none, none, "c.toml"}},
      // Raw bytes are kept in paths; only the file name must be UTF-8.
      {{"region", "-o", "bad\xff"}, {Mode::region, false, false, false, "bad\xff"}},
      {{"-o", "~/x", "output"}, {Mode::output, false, false, false, "~/x"}},
      {{"region", "--cursor"}, {Mode::region, false, false, false, none, none, none, true}},
      {{"all-outputs", "-d", "1.5"},
       {Mode::all_outputs, false, false, false, none, none, none, false, 1500ms}},
      {{"region", "--delay=0"}, {Mode::region, false, false, false, none, none, none, false, 0ms}},
      {{"-cd2", "window"}, {Mode::window, true, false, false, none, none, none, false, 2s}},
  };
  for (const auto& c : cases) {
    const Parsed parsed = parse(c.args);
    const std::string shown = ::testing::PrintToString(c.args);
    // Must be an ASSERT, because the lines below read through parsed.cli. A failure here also ends
    // the loop, so the rows after it don't run.
    ASSERT_TRUE(parsed.cli) << shown << "\n" << parsed.err;
    EXPECT_EQ(parsed.cli->mode, c.expected.mode) << shown;
    EXPECT_EQ(parsed.cli->clipboard_only, c.expected.clipboard_only) << shown;
    EXPECT_EQ(parsed.cli->silent, c.expected.silent) << shown;
    EXPECT_EQ(parsed.cli->freeze, c.expected.freeze) << shown;
    EXPECT_EQ(parsed.cli->output_dir, c.expected.output_dir) << shown;
    EXPECT_EQ(parsed.cli->filename, c.expected.filename) << shown;
    EXPECT_EQ(parsed.cli->config, c.expected.config) << shown;
    EXPECT_EQ(parsed.cli->cursor, c.expected.cursor) << shown;
    EXPECT_EQ(parsed.cli->delay, c.expected.delay) << shown;
    EXPECT_EQ(parsed.out, "") << shown;
    EXPECT_EQ(parsed.err, "") << shown;
  }
}

// The expected text names an option by its long form even where the row uses the short one, as
// "-o" is reported as --output-dir.
struct Rejected {
  Args args;
  std::string first_line;  // of standard error
};

TEST(ParseCommandLineTest, RejectedListsEndWithStatusTwoAndTheReason) {
  // Repeating an option is refused even with the same value, and short and long spellings count as
  // one option: "-s" then "-cs" repeats --silent. A delay conflicts with --freeze by being given
  // at all, so "-zd0" fails although the delay is zero. An empty --delay= is an invalid number,
  // while an empty --output-dir= counts as a missing value.
  const std::vector<Rejected> cases{
      {{}, "error: MODE is required"},
      {{"Region"},
       "error: MODE: invalid value 'Region' (possible values: region, window, output, "
       "active-window, active-output, all-outputs)"},
      {{"region", "--silent", "--silent"}, "error: --silent: cannot be used multiple times"},
      {{"region", "-s", "-cs"}, "error: --silent: cannot be used multiple times"},
      {{"region", "-o", "a", "--output-dir=b"},
       "error: --output-dir: cannot be used multiple times"},
      {{"region", "--freeze=true"}, "error: --freeze: a switch takes no value"},
      {{"region", "--clipboard-only="}, "error: --clipboard-only: a switch takes no value"},
      {{"region", "--cursor=1"}, "error: --cursor: a switch takes no value"},
      {{"region", "--cursor", "--cursor"}, "error: --cursor: cannot be used multiple times"},
      {{"region", "-d", "601"},
       "error: --delay: invalid value '601' (expected a number of seconds from 0 to 600)"},
      {{"region", "--delay=-1"},
       "error: --delay: invalid value '-1' (expected a number of seconds from 0 to 600)"},
      {{"region", "--delay="},
       "error: --delay: invalid value '' (expected a number of seconds from 0 to 600)"},
      {{"region", "--delay", "1e2"},
       "error: --delay: invalid value '1e2' (expected a number of seconds from 0 to 600)"},
      {{"region", "-d", "1", "-d", "1"}, "error: --delay: cannot be used multiple times"},
      {{"region", "-d", "1", "--freeze"}, "error: --delay: cannot be used with --freeze"},
      {{"-zd0", "region"}, "error: --delay: cannot be used with --freeze"},
      {{"output", "--config", ""}, "error: --config: a value is required but none was supplied"},
      // Options that choose the target belong to their modes.
      {{"region", "-w"}, "error: --window-only works only in the window and active-window modes"},
      {{"output", "--window-only"},
       "error: --window-only works only in the window and active-window modes"},
      {{"--window-only=1", "window"}, "error: --window-only: a switch takes no value"},
      {{"window", "-m", "DP-1"}, "error: --monitor works only in the output mode"},
      {{"active-output", "--monitor=DP-1"}, "error: --monitor works only in the output mode"},
      {{"output", "--monitor="}, "error: --monitor: a value is required but none was supplied"},
      {{"output", "-g", "0,0 10x10"}, "error: --geometry works only in the region mode"},
      {{"region", "-g", "0,0 0x10"},
       "error: --geometry: invalid value '0,0 0x10' (expected \"X,Y WxH\" with a width and height "
       "of at least 1)"},
      {{"region", "--geometry=10,20 30x-1"},
       "error: --geometry: invalid value '10,20 30x-1' (expected \"X,Y WxH\" with a width and "
       "height of at least 1)"},
      {{"region", "-g", "10 20 30 40"},
       "error: --geometry: invalid value '10 20 30 40' (expected \"X,Y WxH\" with a width and "
       "height of at least 1)"},
      {{"region", "-g", "1,2 3x4", "-g", "1,2 3x4"},
       "error: --geometry: cannot be used multiple times"},
      {{"region", "-t", "gif"},
       "error: --type: invalid value 'gif' (possible values: png, jpeg, ppm)"},
      {{"region", "--type=JPEG"},
       "error: --type: invalid value 'JPEG' (possible values: png, jpeg, ppm)"},
      {{"--output-dir=", "region"},
       "error: --output-dir: a value is required but none was supplied"},
  };
  for (const auto& c : cases) {
    const Parsed parsed = parse(c.args);
    const std::string shown = ::testing::PrintToString(c.args);
    ASSERT_FALSE(parsed.cli) << shown;
    // Status 2 keeps a usage mistake apart from the 0 of help and version.
    EXPECT_EQ(parsed.cli.error(), 2) << shown;
    EXPECT_EQ(parsed.out, "") << shown;
    EXPECT_EQ(first_line(parsed.err), c.first_line) << shown;
    // The reason is compared exactly, but of the usage text just its opening line after a blank
    // line is looked for, so the option list can change without touching this table.
    EXPECT_NE(parsed.err.find("\n\nUsage: lumencrop [OPTIONS] MODE\n"), std::string::npos) << shown;
  }
}

// Covers the options that Expected has no field for.
TEST(ParseCommandLineTest, TargetAndTypeOptionsGiveTheirValues) {
  const Parsed window = parse({"active-window", "-w", "-t", "jpeg"});
  ASSERT_TRUE(window.cli) << window.err;
  EXPECT_TRUE(window.cli->window_only);
  EXPECT_EQ(window.cli->image_type, ImageType::jpeg);
  // An option left out must stay empty rather than take some default.
  EXPECT_EQ(window.cli->monitor, std::nullopt);

  const Parsed monitor = parse({"output", "--monitor=HDMI-A-1", "--type", "ppm"});
  ASSERT_TRUE(monitor.cli) << monitor.err;
  EXPECT_EQ(monitor.cli->monitor, "HDMI-A-1");
  EXPECT_EQ(monitor.cli->image_type, ImageType::ppm);
  EXPECT_FALSE(monitor.cli->window_only);

  // Slurp's text form, spaces around the parts allowed as slurp allows them.
  const Parsed region = parse({"region", "-g", "-10,20  30x1"});
  // The value starts with a dash, yet it must be taken as the argument of -g and not as a group of
  // short options.
  ASSERT_TRUE(region.cli) << region.err;
  EXPECT_EQ(region.cli->geometry, (Geometry{-10, 20, 30, 1}));
  // Settings always hold an image type, so this also checks that replaced() reports an untouched
  // one as not given.
  EXPECT_EQ(region.cli->image_type, std::nullopt);
}

TEST(ParseCommandLineTest, HelpAndVersionEndWithStatusZeroOnStandardOutput) {
  // Version needs no mode, and a mode beside it doesn't start a run.
  for (const Args& args : {Args{"--version"}, Args{"-V"}, Args{"region", "--version"}}) {
    const Parsed parsed = parse(args);
    ASSERT_FALSE(parsed.cli);
    // An empty `cli` with status 0 means the run is over and succeeded.
    EXPECT_EQ(parsed.cli.error(), 0);
    EXPECT_EQ(parsed.out, "lumencrop " LUMENCROP_VERSION "\n");
    EXPECT_EQ(parsed.err, "");
  }
  // Help is checked by its usage line alone, so its wording can grow freely.
  const Parsed help = parse({"-h"});
  ASSERT_FALSE(help.cli);
  EXPECT_EQ(help.cli.error(), 0);
  EXPECT_NE(help.out.find("Usage: lumencrop [OPTIONS] MODE"), std::string::npos);
  EXPECT_EQ(help.err, "");
}

}  // namespace
}  // namespace lumencrop
