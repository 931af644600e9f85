// The command line as a user meets it: statuses, streams and texts.
#include <gtest/gtest.h>

#include "support/lumencrop_fixture.h"

namespace lumencrop::testing {
namespace {

class CommandLine : public LumencropTest {
 protected:
  // A configuration that cannot be parsed: anything that reads it fails.
  void SetUp() override {
    stand_ins.add_defaults();
    write_config("save_dir = [\n");
  }
  // Looks at the calls of all runs made so far in the test, so it belongs after the last run.
  void expect_nothing_started() { EXPECT_TRUE(stand_ins.order().empty()); }
};

TEST_F(CommandLine, VersionPrintsNameAndVersionWithoutReadingTheConfiguration) {
  for (const char* flag : {"--version", "-V"}) {
    const RunResult result = run({flag});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "lumencrop 0.1.1\n");
    EXPECT_EQ(result.err, "");
  }
  expect_nothing_started();
}

TEST_F(CommandLine, HelpListsTheModesAndOptionsWithoutReadingTheConfiguration) {
  const RunResult result = run({"--help"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // The mode texts include the padding between name and help, so a change of the column width
  // fails here as well as a change of wording.
  for (const char* text :
       {"Screenshot utility for the lumen ecosystem", "Usage: lumencrop [OPTIONS] MODE",
        "region          Select a region interactively", "window          Click to select a window",
        "output          Click to select a monitor", "active-window   Capture the active window",
        "active-output   Capture the active monitor", "-c,--clipboard-only",
        "Copy to clipboard only, don't save to disk", "-s,--silent", "Suppress notifications",
        "-z,--freeze", "Freeze screen during selection (requires hyprpicker)",
        "-o,--output-dir DIR", "Override save directory from config", "-f,--filename NAME",
        "Override output filename (without path)", "--config FILE", "Path to config file"}) {
    EXPECT_NE(result.out.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(run({"-h"}).out, result.out);
  expect_nothing_started();
}

TEST_F(CommandLine, UsageErrorsEndWithStatusTwoOnStandardError) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // part of the first line on standard error
  };
  // An entry that is just an option name pins which option is blamed, not the wording. In "-s -cs"
  // the bundle holds a second -s, which counts as a repeat; "-f a -f a" shows that a repeat fails
  // even with equal values.
  const std::vector<Case> cases = {
      {{}, "error: MODE is required"},
      {{"Region"},
       "error: MODE: invalid value 'Region' (possible values: region, window, output, "
       "active-window, active-output, all-outputs)"},
      {{"region", "--bogus"}, "--bogus"},
      {{"region", "window"}, "window"},
      {{"region", "-f"}, "--filename"},
      {{"region", "-d"}, "--delay"},
      {{"region", "--delay", "soon"}, "--delay: invalid value 'soon'"},
      {{"region", "-d", "1", "-d", "2"}, "--delay: cannot be used multiple times"},
      {{"region", "-z", "--delay", "1"}, "--delay: cannot be used with --freeze"},
      {{"region", "-o"}, "--output-dir"},
      {{"region", "--config"}, "--config"},
      {{"region", "--silent", "--silent"}, "--silent: cannot be used multiple times"},
      {{"region", "-s", "-cs"}, "--silent: cannot be used multiple times"},
      {{"region", "-o", "a", "--output-dir=b"}, "--output-dir: cannot be used multiple times"},
      {{"region", "-f", "a", "-f", "a"}, "--filename: cannot be used multiple times"},
      {{"region", "--silent=false"}, "--silent: a switch takes no value"},
      {{"region", "--freeze=true"}, "--freeze: a switch takes no value"},
      {{"region", "--clipboard-only="}, "--clipboard-only: a switch takes no value"},
      {{"output", "--config", ""}, "--config: a value is required"},
      {{"output", "-o", ""}, "--output-dir: a value is required"},
      {{"--output-dir=", "region"}, "--output-dir: a value is required"},
      {{"output", "--config="}, "--config: a value is required"},
      {{"region", "-f", "bad\xff"}, "--filename"},
      {{"bad\xff"}, "MODE"},
  };
  for (const auto& c : cases) {
    const RunResult result = run(c.args);
    // The first case has no arguments, and back() on an empty vector is undefined.
    const std::string shown = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(result.status, 2) << shown;
    EXPECT_EQ(result.out, "") << shown;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << shown << "\n" << result.err;
    EXPECT_NE(result.err.find("Usage: lumencrop [OPTIONS] MODE"), std::string::npos) << shown;
  }
  expect_nothing_started();
}

TEST_F(CommandLine, UsageLineNamesTheProgramByItsLastPathComponent) {
  // Started through a symbolic link of another name.
  const std::string link = root / "shoot";
  ASSERT_EQ(::symlink(LUMENCROP_BINARY, link.c_str()), 0);
  // run() starts `program`, so both runs below go through the link and must show the link's name,
  // not that of the file it points to.
  program = link;
  const RunResult help = run({"--help"});
  EXPECT_NE(help.out.find("Usage: shoot [OPTIONS] MODE"), std::string::npos) << help.out;
  const RunResult usage = run({"Region"});
  EXPECT_NE(usage.err.find("Usage: shoot [OPTIONS] MODE"), std::string::npos) << usage.err;
}

// Accepted command lines reach the configuration, which fails here: status 1
// proves the parse succeeded.
TEST_F(CommandLine, AcceptedFormsReachTheConfiguration) {
  // An empty file name is accepted in both spellings, while an empty --config or --output-dir is a
  // usage error. The byte 0xff, which is not valid UTF-8, passes in a directory but not in a file
  // name or the mode.
  const std::vector<std::vector<std::string>> accepted = {
      {"active-window", "-z"},
      {"region", "--filename", ""},
      {"region", "--filename="},
      {"region", "--filename=", "-s"},
      {"region", "-csz", "-o", "dir", "-f", "shot.png"},
      {"-o", "~/x", "output"},
      {"region", "--output-dir=a b"},
      {"region", "-o", "bad\xff"},
  };
  for (const auto& args : accepted) {
    const RunResult result = run(args);
    EXPECT_EQ(result.status, 1) << args.back() << "\n" << result.err;
    // rfind with position 0 can match at the start and nowhere else, so this is a starts-with
    // check; a mismatch gives npos.
    EXPECT_EQ(result.err.rfind("Error: parsing ", 0), 0u) << args.back() << "\n" << result.err;
  }
}

}  // namespace
}  // namespace lumencrop::testing
