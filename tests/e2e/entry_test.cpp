// The run as a whole: configuration loading, logging set-up and how each
// ends up in the exit status and on the two streams.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/lumencrop_fixture.h"

namespace lumencrop::testing {
namespace {

using Args = std::vector<std::string>;

class Entry : public LumencropTest {
 protected:
  void SetUp() override {
    stand_ins.add_defaults();
    // The id here must equal the monitor's activeWorkspace id below: that match selects the
    // output, whose position and size give the "0,0 800x600" expected in the log lines.
    stand_ins.set_data("hyprctl.activeworkspace.json", R"({"id":1})");
    stand_ins.set_data("hyprctl.monitors.json",
                       R"([{"x":0,"y":0,"width":800,"height":600,"activeWorkspace":{"id":1}}])");
  }
};

TEST_F(Entry, MalformedConfigurationEndsTheRunBeforeAnyToolIsLookedUp) {
  write_config("\n\nnotif_timeout = \"5000\"\n");
  const std::string report = "Error: parsing " + home +
                             "/.config/lumencrop/config.toml\n"
                             "\n"
                             "Caused by:\n"
                             "    TOML parse error at line 3, column 17\n"
                             "      |\n"
                             "    3 | notif_timeout = \"5000\"\n"
                             "      |                 ^^^^^^\n"
                             "    invalid type: string \"5000\", expected u32\n";
  // With no tool on PATH, the missing tools would be the other error.
  env["PATH"] = root / "empty";
  RunResult result = run({"region"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, report);

  // With every tool at hand, none may start either.
  env["PATH"] = bin;
  // With -z a freeze would be the first program started, so the empty order below also rules that
  // out.
  result = run({"region", "-z"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, report);
  EXPECT_EQ(stand_ins.order(), std::vector<std::string>{});
}

TEST_F(Entry, ConfigurationThatCannotBeReadIsReported) {
  // A directory can be opened for reading on Linux and fails only at the read, hence error 21 and
  // not a missing file, which would mean defaults.
  std::filesystem::create_directories(root / "dir.toml");
  EXPECT_EQ(
      run({"region", "--config", root / "dir.toml"}).err,
      "Error: reading " + root / "dir.toml" + "\n\nCaused by:\n    Is a directory (os error 21)\n");
  // Byte e9 opens a three-byte sequence in UTF-8, but a quote follows it, so the text is refused
  // while reading, before any TOML parsing.
  write_file(root / "latin1.toml", "date_format = \"caf\xe9\"\n");
  EXPECT_EQ(run({"region", "--config", root / "latin1.toml"}).err,
            "Error: reading " + root / "latin1.toml" +
                "\n\nCaused by:\n    stream did not contain valid UTF-8\n");
  EXPECT_TRUE(stand_ins.order().empty());
}

// A configuration file has a bound: /dev/zero, or a file far beyond any a
// person writes, ends the run instead of filling the memory.
TEST_F(Entry, ConfigurationLargerThanItsBoundIsReported) {
  write_file(root / "big.toml", std::string((std::size_t{4} << 20) + 1, '#'));
  for (const std::string& path : {std::string("/dev/zero"), root / "big.toml"}) {
    const RunResult result = run({"region", "--config", path});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Error: reading " + path + "\n\nCaused by:\n    " + path +
                              " is larger than 4194304 bytes\n");
  }
  EXPECT_TRUE(stand_ins.order().empty());
}

// A named pipe that nobody writes to, where the configuration would be,
// ends the run after a few seconds, naming it.
TEST_F(Entry, ConfigurationThatGivesNothingEndsTheRun) {
  const std::string fifo = root / "fifo.toml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const RunResult result = run({"region", "--config", fifo});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: reading " + fifo + "\n\nCaused by:\n    " + fifo +
                            " gave nothing within 3 s\n");
  EXPECT_TRUE(stand_ins.order().empty());
}

// What a shell's <(...) hands over is a pipe whose writer delivers: it is
// read to its end.
TEST_F(Entry, ConfigurationFromAProcessSubstitutionIsRead) {
  program = "/bin/bash";
  const RunResult result =
      run({"-c", "exec \"$0\" --config <(printf 'silent = true\\n') active-output -c",
           LUMENCROP_BINARY});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(stand_ins.order(), (Args{"hyprctl", "hyprctl", "grim", "wl-copy"}));
}

// user-dirs.dirs that cannot be read counts as empty, and so does one
// beyond its bound or a named pipe that gives nothing.
TEST_F(Entry, UserDirsThatCannotBeReadWholeCountsAsEmpty) {
  std::filesystem::create_directories(home + "/.config");
  const std::string user_dirs = home + "/.config/user-dirs.dirs";
  write_file(user_dirs, "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n" + std::string(4 << 20, '#'));
  EXPECT_EQ(run({"active-output"}).status, 0);
  EXPECT_EQ(stand_ins.call("grim", 0).args.at(2).rfind(home + "/Screenshots/", 0), 0u);
  std::filesystem::remove(user_dirs);
  ASSERT_EQ(::mkfifo(user_dirs.c_str(), 0600), 0);
  const RunResult result = run({"active-output"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(stand_ins.call("grim", 1).args.at(2).rfind(home + "/Screenshots/", 0), 0u);
}

// The TOML reader throws its syntax errors from a shared library; a
// non-ASCII character right after a value once ended the process instead.
TEST_F(Entry, SyntaxErrorAtANonAsciiCharacterIsReported) {
  // The two bytes are one valid UTF-8 character. It follows the five characters of `a = 1`, which
  // gives column 6.
  write_config("a = 1\xc3\xa9\n");
  const RunResult result = run({"region"});
  EXPECT_EQ(result.status, 1);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // rest of the parser's message is left open.
  EXPECT_EQ(result.err.rfind("Error: parsing " + home +
                                 "/.config/lumencrop/config.toml\n\n"
                                 "Caused by:\n    TOML parse error at line 1, column 6\n",
                             0),
            0u)
      << result.err;
}

TEST_F(Entry, MissingConfigurationMeansDefaultsAndSaysSoAtDebug) {
  env["LUMENCROP_LOG"] = "debug";
  // Even a path named explicitly with --config may be missing without failing the run.
  const RunResult result = run({"active-output", "--config", "nowhere/config.toml"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "DEBUG lumencrop::config: no config at nowhere/config.toml, using defaults\n"
            "DEBUG lumencrop::capture: geometry: 0,0 800x600\n");
  EXPECT_EQ(stand_ins.call("notify-send").args.at(3), "5000");
  // The default save directory lies in the home directory.
  EXPECT_EQ(stand_ins.call("grim").args.at(2).rfind(home + "/Screenshots/", 0), 0u);
}

TEST_F(Entry, PicturesDirectoryFromUserDirsHoldsTheScreenshots) {
  std::filesystem::create_directories(home + "/.config");
  // The literal $HOME is expanded by the program itself, and Screenshots is appended to the
  // result.
  write_file(home + "/.config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  EXPECT_EQ(run({"active-output"}).status, 0);
  EXPECT_EQ(stand_ins.call("grim").args.at(2).rfind(home + "/Bilder/Screenshots/", 0), 0u);
}

TEST_F(Entry, ConfigurationFollowsXdgConfigHome) {
  env["XDG_CONFIG_HOME"] = root / "xdg";
  std::filesystem::create_directories(root / "xdg/lumencrop");
  write_file(root / "xdg/lumencrop/config.toml", "save_dir = \"" + root / "xdg-shots" + "\"\n");
  EXPECT_EQ(run({"active-output"}).status, 0);
  // A configured save_dir is used as it stands, with no Screenshots directory added.
  EXPECT_EQ(stand_ins.call("grim").args.at(2).rfind(root / "xdg-shots/", 0), 0u);
}

TEST_F(Entry, UnreadableFilterDirectivesAreReportedEvenBeforeHelp) {
  // Of the three parts, the first has an unknown level and is reported, the empty one is skipped
  // silently and `warn` holds, so exactly one line is expected.
  env["LUMENCROP_LOG"] = "nonsense=loud,,warn";
  const RunResult help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err.rfind("ignoring `nonsense=loud`: ", 0), 0u) << help.err;
  EXPECT_EQ(std::count(help.err.begin(), help.err.end(), '\n'), 1);

  // The valid directive alone decides: warnings show, debug does not.
  std::filesystem::remove(bin + "/notify-send");
  const RunResult run_result = run({"active-output", "-c"});
  EXPECT_EQ(run_result.status, 0);
  EXPECT_EQ(run_result.out,
            " WARN lumencrop::capture: notify-send: No such file or directory (os error 2)\n");
}

TEST_F(Entry, OnlyUnreadableDirectivesLeaveTheDefaultErrorFilter) {
  // One directive has an unknown level, the other an empty target, so two lines are reported. The
  // missing notify-send would log a warning; empty output shows that the filter is stricter than
  // that.
  env["LUMENCROP_LOG"] = "lumencrop=shout,=warn";
  std::filesystem::remove(bin + "/notify-send");
  const RunResult result = run({"active-output", "-c"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
  EXPECT_NE(result.err.find("ignoring `lumencrop=shout`: "), std::string::npos);
  EXPECT_NE(result.err.find("ignoring `=warn`: "), std::string::npos);
}

TEST_F(Entry, LogLinesAreColouredUnlessNoColorHoldsText) {
  // Limiting debug to the capture target keeps the configuration's own debug line out, so the last
  // comparison can be exact.
  env["LUMENCROP_LOG"] = "lumencrop::capture=debug";
  // An empty value counts as unset: this run must be coloured, and byte for byte the same as the
  // one after the variable is erased.
  env["NO_COLOR"] = "";
  const RunResult coloured = run({"active-output", "-c"});
  EXPECT_NE(coloured.out.find("\x1b["), std::string::npos);
  EXPECT_NE(coloured.out.find("geometry: 0,0 800x600\n"), std::string::npos);
  env.erase("NO_COLOR");
  EXPECT_EQ(run({"active-output", "-c"}).out, coloured.out);
  env["NO_COLOR"] = "1";
  EXPECT_EQ(run({"active-output", "-c"}).out, "DEBUG lumencrop::capture: geometry: 0,0 800x600\n");
}

// The error names only the query; at debug the cause it dropped is told.
TEST_F(Entry, FailedCompositorQueryTellsItsCauseAtDebugOnly) {
  struct Case {
    const char* name;
    const char* hyprctl;  // the stand-in's body
    const char* debug;    // the line after "hyprctl activeworkspace: "
  };
  const Case cases[] = {
      {"exit status", "echo 'first words' >&2; printf 'Couldn'\\''t connect\\n\\n' >&2; exit 3",
       "exit status: 3, its last line of standard error: Couldn't connect"},
      {"no JSON", "printf '[1,'",
       "its answer is no JSON value: [json.exception.parse_error.101] parse error at line 1, "
       "column 4: syntax error while parsing value - unexpected end of input; expected '[', "
       "'{', or a literal"},
      {"empty answer", "exit 0",
       "its answer is no JSON value: an empty answer (or one that is not UTF-8)"},
      {"time limit", "exec sleep 10",
       "no end within 3000 ms, or an output beyond its bound: killed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stand_ins.add("hyprctl", c.hyprctl);
    RunResult result;
    if (std::string_view(c.name) != "time limit") {  // 3 s a run: once is enough
      env.erase("LUMENCROP_LOG");
      result = run({"active-output", "-c"});
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "Error: running/parsing hyprctl activeworkspace\n");
    }
    env["LUMENCROP_LOG"] = "lumencrop::capture=debug";
    result = run({"active-output", "-c"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              std::string("DEBUG lumencrop::capture: hyprctl activeworkspace: ") + c.debug + "\n");
    EXPECT_EQ(result.err, "Error: running/parsing hyprctl activeworkspace\n");
  }
}

}  // namespace
}  // namespace lumencrop::testing
