// Handing the shot on to scripts and editors: the PNG on standard output,
// the saved path on standard output, the saved file opened in an editor
// that outlives the run, and the combinations the command line refuses.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/lumencrop_fixture.h"
#include "support/stand_in.h"

namespace lumencrop::testing {
namespace {

using Args = std::vector<std::string>;
using namespace std::chrono_literals;

// Notes its standard streams, its session and its descriptors, then stays
// open like an editor window. "ready" is written last.
constexpr const char* EDITOR =
    R"sh(printf '%s\n' "$(readlink /proc/$$/fd/0)" "$(readlink /proc/$$/fd/1)" \
  "$(readlink /proc/$$/fd/2)" > "$pfx.streams"
cut -d' ' -f6 /proc/$$/stat > "$pfx.session"
ls -l /proc/self/fd > "$pfx.fds"
: > "$pfx.ready"
exec sleep 30)sh";

class HandOn : public LumencropTest {
 protected:
  void SetUp() override {
    stand_ins.add_defaults();
    out_dir = root / "shots";
  }
  void TearDown() override {
    for (int n = 0; n < stand_ins.count("editor"); ++n) {
      const std::string pid = stand_ins.record("editor", n, "pid");
      // An empty record would make std::stoi throw, so an editor that noted no pid is skipped.
      if (!pid.empty()) ::kill(std::stoi(pid), SIGKILL);
    }
  }

  // Waits until the editor stand-in has noted everything; false after 10 s.
  bool editor_ready() {
    // The run does not wait for the editor, so its notes may still be incomplete when the run
    // returns. Only call 0 is watched; a second editor in one test would need its own wait.
    for (int i = 0; i < 1000; ++i) {
      if (path_exists(stand_ins.log_dir() + "/editor.0.ready")) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  std::string out_dir;
};

TEST_F(HandOn, RawWritesThePngToStandardOutputAndNothingElse) {
  // One monitor at the origin with scale 1.0 covers the whole layout, which is where the 0,0
  // 1920x1080 of the all-outputs case comes from.
  stand_ins.set_data("hyprctl.monitors.json",
                     R"([{"x":0,"y":0,"width":1920,"height":1080,"scale":1.0,"transform":0}])");
  struct Case {
    Args args;
    std::string config, log;
    Args order, grim;
  };
  const std::vector<Case> cases = {
      {{"region", "--raw", "--freeze"},
       "",
       "",
       {"hyprpicker", "hyprctl", "slurp", "grim"},
       {"-g", "10,20 300x400", "-"}},
      // The image options and the wait work as when saving. No name is
      // rendered, so a date format that cannot be is no obstacle; log lines
      // keep out of the image.
      {{"all-outputs", "--raw", "--cursor", "-d", "0"},
       "png_level = 1\ndate_format = \"%Q\"\n",
       "lumencrop::capture=debug",
       {"hyprctl", "grim"},
       {"-c", "-l", "1", "-g", "0,0 1920x1080", "-"}},
  };
  // The number of calls already judged. After the first case it is 4, so the second case compares
  // only what follows: hyprctl and grim.
  std::size_t seen = 0;
  int n = 0;
  for (const Case& c : cases) {
    write_config(c.config);
    // The variable stays set for later cases, so a case without logging has to come before those
    // with it.
    if (!c.log.empty()) env["LUMENCROP_LOG"] = c.log;
    const RunResult result = run(c.args);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(result.status, 0) << shown << result.err;
    EXPECT_EQ(result.out, fake_png()) << shown;
    // Standard output carries the PNG here, so the debug line has to arrive on standard error.
    EXPECT_EQ(result.err,
              c.log.empty() ? "" : "DEBUG lumencrop::capture: geometry: 0,0 1920x1080\n")
        << shown;
    const Args order = stand_ins.order();
    // The min keeps the start iterator within the vector even if fewer calls were recorded than
    // before.
    EXPECT_EQ(Args(order.begin() + static_cast<std::ptrdiff_t>(std::min(seen, order.size())),
                   order.end()),
              c.order)
        << shown;
    seen = order.size();
    // Every case captures once, so n is both the index of the case and that of its grim call.
    EXPECT_EQ(stand_ins.call("grim", n++).args, c.grim) << shown;
  }
  EXPECT_FALSE(path_exists(home + "/Screenshots"));
}

TEST_F(HandOn, RawJudgesGrimByItsExitStatus) {
  // Replaces the default grim by one that fails without writing a byte, so only its status can
  // reveal the failure.
  stand_ins.add("grim", "exit 1");
  const RunResult result = run({"region", "--raw"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Error: grim exited with exit status: 1\n");
}

TEST_F(HandOn, RawRefusesATerminalBeforeAnythingStarts) {
  const RunResult result = run_on_terminal({"region", "--raw"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Error: refusing to write a PNG to a terminal\n");
  // Not even slurp has run: nobody is asked to select a region for an image that would then be
  // refused.
  EXPECT_EQ(stand_ins.order(), Args{});
}

TEST_F(HandOn, PrintPathPrintsTheSavedPathAfterASuccessfulRun) {
  // Log lines go where they cannot be taken for the path.
  env["LUMENCROP_LOG"] = "lumencrop::capture=debug";
  // The second folder has spaces, a two-byte UTF-8 letter and a backslash; the path must come out
  // byte for byte, without quoting or escaping.
  for (const std::string& dir : {out_dir, out_dir + "/a caf\xC3\xA9 \\ b"}) {
    const RunResult result = run({"region", "-o", dir, "-f", "shot.png", "-p", "-s"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, dir + "/shot.png\n");
    EXPECT_EQ(result.err, "DEBUG lumencrop::capture: geometry: 10,20 300x400\n");
    EXPECT_EQ(read_file_or_empty(dir + "/shot.png"), fake_png());
  }
}

TEST_F(HandOn, PrintPathPrintsNothingWhenTheRunFails) {
  stand_ins.add("grim", "exit 1");
  const RunResult result = run({"region", "-o", out_dir, "--print-path"});
  EXPECT_EQ(result.status, 1);
  // A script that captures the output must not receive the path of a shot that failed.
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Error: grim exited with exit status: 1\n");
}

TEST_F(HandOn, EditorGetsTheSavedPathAndRunsOnInASessionOfItsOwn) {
  // The list is the program followed by its own arguments; the saved path is added after them.
  write_config("edit_command = [\"editor\", \"--filename\"]\n");
  stand_ins.add("editor", EDITOR);
  const std::string path = out_dir + "/shot.png";
  // Through pipes: the run must end for its caller while the editor is open.
  const PipedRun piped =
      run_through_pipes({"region", "-o", out_dir, "-f", "shot.png", "-e", "-p"}, 10s);
  // A pipe reaches its end only when every holder of the write end has closed it. An editor that
  // inherited the pipes would keep them open for its 30 s sleep, well past the 10 s limit.
  EXPECT_TRUE(piped.streams_closed) << "the caller's pipes were still open after 10 s";
  EXPECT_EQ(piped.result.status, 0) << piped.result.err;
  EXPECT_EQ(piped.result.out, path + "\n");
  EXPECT_EQ(piped.result.err, "");
  // The notes compared below are complete only once this holds, so the test stops here otherwise.
  ASSERT_TRUE(editor_ready());
  EXPECT_EQ(stand_ins.order(), (Args{"slurp", "grim", "wl-copy", "notify-send", "editor"}));
  EXPECT_EQ(stand_ins.call("editor").args, (Args{"--filename", path}));
  EXPECT_EQ(read_file_or_empty(path), fake_png());

  const std::string pid = stand_ins.record("editor", 0, "pid");
  EXPECT_FALSE(process_gone(std::stoi(pid))) << "the editor should still be open";
  // A process leads its session exactly when the session id equals its pid.
  EXPECT_EQ(stand_ins.record("editor", 0, "session"), pid) << "not the leader of its own session";
  EXPECT_EQ(stand_ins.record("editor", 0, "streams"), "/dev/null\n/dev/null\n/dev/null\n");
  const auto [foreign, seen] = foreign_descriptors(stand_ins.record("editor", 0, "fds"));
  // The listing has at least descriptors 0, 1 and 2 and the one ls opens to read the folder. Fewer
  // would mean the listing was not read, and the empty list of foreign ones would prove nothing.
  EXPECT_GE(seen, 4);
  EXPECT_EQ(foreign, Args{});
}

// A relative folder named "-s" is no option of grim's or the editor's.
TEST_F(HandOn, APathThatBeginsWithADashReachesEachProgramAsAPath) {
  write_config("edit_command = [\"editor\"]\n");
  stand_ins.add("editor", EDITOR);
  const RunResult result = run({"region", "-o", "-s", "-f", "shot.png", "-e", "-p"});
  ASSERT_EQ(result.status, 0) << result.err;
  // The printed path keeps the form the user gave, while grim and the editor get it with "./" in
  // front so that it cannot be read as an option.
  EXPECT_EQ(result.out, "-s/shot.png\n");
  ASSERT_TRUE(editor_ready());
  EXPECT_EQ(stand_ins.call("grim").args, (Args{"-g", "10,20 300x400", "./-s/shot.png"}));
  EXPECT_EQ(stand_ins.call("editor").args, (Args{"./-s/shot.png"}));
  EXPECT_EQ(read_file_or_empty(work + "/-s/shot.png"), fake_png());
}

TEST_F(HandOn, EditWithoutEditCommandEndsTheRunBeforeAnythingStarts) {
  const RunResult result = run({"region", "-e"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: --edit needs edit_command in the configuration\n");
  EXPECT_EQ(stand_ins.order(), Args{});
}

TEST_F(HandOn, EditorThatCannotStartFailsTheRunAndTheFileStays) {
  write_config("edit_command = [\"no-such-editor\"]\n");
  const RunResult result = run({"region", "-o", out_dir, "-f", "shot.png", "--edit", "-p"});
  EXPECT_EQ(result.status, 1);
  // The editor is started before the path is printed, so a failed start leaves standard output
  // empty although the file has been saved.
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "Error: spawning no-such-editor\n\nCaused by:\n    No such file or directory (os error "
            "2)\n");
  EXPECT_EQ(read_file_or_empty(out_dir + "/shot.png"), fake_png());
}

TEST_F(HandOn, CombinationsThatCannotBeMetAreUsageErrors) {
  // With an editor configured, the --edit cases can fail only on the combination, not on a missing
  // edit_command.
  write_config("edit_command = [\"editor\"]\n");
  struct Case {
    Args args;
    std::string first, second;  // the two options the message names
  };
  // The message uses the long names in a fixed order, whatever was typed: "--filename a.png --raw"
  // is still reported as --raw excluding --filename.
  const std::vector<Case> cases = {
      {{"region", "--raw", "-c"}, "--raw", "--clipboard-only"},
      {{"region", "--raw", "-o", "dir"}, "--raw", "--output-dir"},
      {{"region", "--filename", "a.png", "--raw"}, "--raw", "--filename"},
      {{"region", "--raw", "-p"}, "--raw", "--print-path"},
      {{"region", "-e", "--raw"}, "--raw", "--edit"},
      {{"region", "--print-path", "--clipboard-only"}, "--print-path", "--clipboard-only"},
      {{"region", "-c", "--edit"}, "--edit", "--clipboard-only"},
  };
  for (const Case& c : cases) {
    const RunResult result = run(c.args);
    EXPECT_EQ(result.status, 2) << ::testing::PrintToString(c.args);
    EXPECT_EQ(result.out, "");
    // rfind with position 0 matches only at the start, so text after the first line is left open.
    EXPECT_EQ(result.err.rfind("error: " + c.first + " excludes " + c.second + "\n", 0), 0u)
        << result.err;
  }
  // Giving a flag twice is refused too, even when one is the short form and the other the long.
  for (const Args& twice : {Args{"region", "--raw", "--raw"}, Args{"region", "-p", "-p"},
                            Args{"region", "-e", "--edit"}}) {
    EXPECT_EQ(run(twice).status, 2) << ::testing::PrintToString(twice);
  }
  EXPECT_EQ(run({"region", "--raw=yes"}).status, 2);
  EXPECT_EQ(stand_ins.order(), Args{});
}

}  // namespace
}  // namespace lumencrop::testing
