// Whole captures against stand-in programs: what each outside program was
// given, in which order, and what ends up on disk and on the clipboard.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/child_subreaper.h"
#include "support/lumencrop_fixture.h"

namespace lumencrop::testing {
namespace {

using Args = std::vector<std::string>;

// Two monitors side by side, the right one at scale 1.25 (2048x1152
// logical): the layout spans 0,0 to 3968,1152.
constexpr const char* MONITORS = R"([
 {"id":0,"name":"DP-1","x":0,"y":0,"width":1920,"height":1080,"scale":1.0,"transform":0,
  "activeWorkspace":{"id":1,"name":"1"}},
 {"id":1,"name":"HDMI-A-1","x":1920,"y":0,"width":2560,"height":1440,"scale":1.25,"transform":0,
  "activeWorkspace":{"id":4,"name":"4"}}])";
// Each window stands for one case of window mode. The first is on workspace 1 and is offered. The
// second is on workspace 7, which no monitor shows, and is dropped. The third is offered whole
// although it reaches past the layout. The fourth has no "at" and is offered at 0,0. The fifth has
// no workspace and is dropped.
constexpr const char* CLIENTS = R"([
 {"at":[10,20],"size":[300,400],"workspace":{"id":1}},
 {"at":[5,5],"size":[10,10],"workspace":{"id":7}},
 {"at":[3000,900],"size":[1200,400],"workspace":{"id":4}},
 {"size":[50,60],"workspace":{"id":4}},
 {"at":[1,1],"size":[2,2]}])";

class Capture : public LumencropTest {
 protected:
  void SetUp() override {
    stand_ins.add_defaults();
    stand_ins.set_data("hyprctl.monitors.json", MONITORS);
    stand_ins.set_data("hyprctl.clients.json", CLIENTS);
    // This window begins 50 pixels left of the layout. Cut back to it, the 400 pixels of width
    // become 350 and x becomes 0, which is the rectangle the active-window case expects.
    stand_ins.set_data("hyprctl.activewindow.json", R"({"at":[-50,100],"size":[400,300]})");
    // Workspace 4 is shown by HDMI-A-1. Its logical size is 2560 / 1.25 by 1440 / 1.25, so
    // active-output shots have the geometry 1920,0 2048x1152 throughout these tests.
    stand_ins.set_data("hyprctl.activeworkspace.json", R"({"id":4,"name":"4"})");
    out_dir = root / "shots";
  }

  // The path grim was asked to write, checked to be a dated name in `dir`.
  std::string dated_path_in(const std::string& dir) {
    // Fits runs without image options, where grim gets exactly -g, the geometry and the path. A
    // cursor or png_level setting would shift the path to a later place.
    const Args args = stand_ins.call("grim").args;
    EXPECT_EQ(args.size(), 3u);
    // EXPECT_EQ reports a wrong count but carries on, so this return keeps args[2] and the substr
    // below from reading what is not there.
    if (args.size() != 3) return {};
    const std::string& path = args[2];
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(path.rfind(dir + "/", 0), 0u) << path;
    const std::string name = path.substr(dir.size() + 1);
    // Matches the default date format, as in 2024-05-06-070809_lumencrop.png. A numbered form such
    // as "-1" before the extension is refused, since in a fresh folder the plain name is free.
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{4}-\d\d-\d\d-\d{6}_lumencrop\.png)")))
        << name;
    return path;
  }

  // The arguments that notifications share under the default settings, with the timeout at index
  // 3. Runs with a file to show add "-i" and its path, which the tests append themselves.
  Args notification_for(const std::string& body) {
    return {"Screenshot", body, "-t", "5000", "-a", "lumencrop"};
  }

 public:
  std::string out_dir;
};

// The plain run that the other tests vary. With no log level set, both output streams must stay
// empty, so anything printed by mistake shows here.
TEST_F(Capture, RegionIsSavedCopiedAndAnnounced) {
  const RunResult result = run({"region", "-o", out_dir});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  // The order can be compared exactly because a saved shot is finished by grim before wl-copy is
  // fed. With -c the two run side by side, and tests of that path must not rely on their order.
  EXPECT_EQ(stand_ins.order(), (Args{"slurp", "grim", "wl-copy", "notify-send"}));
  EXPECT_EQ(stand_ins.call("slurp").args, (Args{"-d"}));
  EXPECT_EQ(stand_ins.call("grim").args.at(0), "-g");
  EXPECT_EQ(stand_ins.call("grim").args.at(1), "10,20 300x400");
  const std::string path = dated_path_in(out_dir);
  EXPECT_EQ(read_file_or_empty(path), fake_png());
  EXPECT_EQ(stand_ins.call("wl-copy").args, (Args{"--type", "image/png"}));
  EXPECT_EQ(stand_ins.call("wl-copy").input, fake_png());
  Args expected = notification_for("Saved to <i>" + path + "</i>");
  expected.insert(expected.end(), {"-i", path});
  EXPECT_EQ(stand_ins.call("notify-send").args, expected);
}

// A path is bytes: a folder whose name is not UTF-8 is saved into, and grim
// and the icon get its bytes, while the body shows it with U+FFFD and a
// name's own markup characters as text.
TEST_F(Capture, SavePathsReachChildrenAsTheirBytes) {
  // The folder is given twice, once as bytes for the file system and once as the notification
  // shows it. E9 opens a three-byte sequence that the following "/" breaks off, so a single U+FFFD
  // replaces it. The second row needs no replacement but must have its markup characters escaped.
  struct Case {
    std::string dir;
    std::string shown;  // the folder as the body shows it
  };
  for (const Case& c : std::vector<Case>{
           {out_dir + "/caf\xE9", out_dir + "/caf\xEF\xBF\xBD"},
           {out_dir + "/a&b <i>", out_dir + "/a&amp;b &lt;i&gt;"},
       }) {
    // Taken before the run, the count is the index of the call this run will make. The same n
    // serves notify-send, as each round starts both programs once.
    const int n = stand_ins.count("grim");
    const RunResult result = run({"region", "-o", c.dir});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string path = stand_ins.call("grim", n).args.at(2);
    ASSERT_EQ(path.rfind(c.dir + "/", 0), 0u) << path;
    EXPECT_EQ(read_file_or_empty(path), fake_png());
    // Keeps the leading slash, so the shown folder and this part join into the full path. The
    // dated name itself is ASCII and needs no escaping.
    const std::string name = path.substr(c.dir.size());
    Args expected = notification_for("Saved to <i>" + c.shown + name + "</i>");
    expected.insert(expected.end(), {"-i", path});
    EXPECT_EQ(stand_ins.call("notify-send", n).args, expected);
  }
}

// One mode with the programs it asks and the rectangle it captures. An empty slurp_args also tells
// the test to skip the checks on slurp, because a mode without a selection has no slurp call to
// look up.
struct ModeCase {
  const char* mode;
  Args order;            // programs started, hyprctl calls as "hyprctl CMD"
  Args slurp_args;       // empty: slurp not started
  std::string slurp_in;  // what slurp read
  std::string slurp_out;
  std::string geometry;  // what grim received
};

// Takes its desktop from Capture, so the rows can rely on the monitors and windows set there.
class CaptureModes : public Capture, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(CaptureModes, AskTheRightProgramsAndCaptureTheRightRectangle) {
  const ModeCase& c = GetParam();
  // Replaces the default answer before the run starts. Modes without a selection get an empty file
  // here, which nothing reads.
  stand_ins.set_data("slurp.out", c.slurp_out);
  const RunResult result = run({c.mode, "-o", out_dir});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");

  Args order;
  const Args started = stand_ins.order();
  // The recorded order holds program names alone. The counter pairs the nth "hyprctl" in it with
  // the nth recorded call, so the query can be added to the name.
  int hyprctl_calls = 0;
  for (const std::string& name : started) {
    if (name == "hyprctl") {
      const Args args = stand_ins.call("hyprctl", hyprctl_calls++).args;
      // ASSERT, since both arguments are indexed right after it.
      ASSERT_EQ(args.size(), 2u);
      EXPECT_EQ(args[0], "-j");
      order.push_back("hyprctl " + args[1]);
    } else {
      order.push_back(name);
    }
  }
  EXPECT_EQ(order, c.order);
  if (!c.slurp_args.empty()) {
    EXPECT_EQ(stand_ins.call("slurp").args, c.slurp_args);
    EXPECT_EQ(stand_ins.call("slurp").input, c.slurp_in);
  }
  EXPECT_EQ(stand_ins.call("grim").args.at(1), c.geometry);
  EXPECT_EQ(read_file_or_empty(dated_path_in(out_dir)), fake_png());
}

// The region and output modes pass on slurp's answer with the white space around it removed and
// ask hyprctl nothing. The window mode asks for the monitors twice, for the visible workspaces and
// for the clamp. Its pick would end at 4200,1300 while the layout ends at 3968,1152, so 1200x400
// shrinks to 968x252.
INSTANTIATE_TEST_SUITE_P(
    EveryMode, CaptureModes,
    ::testing::Values(
        ModeCase{"region",
                 {"slurp", "grim", "wl-copy", "notify-send"},
                 {"-d"},
                 "",
                 "  5,6 7x8 \n",
                 "5,6 7x8"},
        ModeCase{"output",
                 {"slurp", "grim", "wl-copy", "notify-send"},
                 {"-or"},
                 "",
                 "1920,0 2048x1152\n",
                 "1920,0 2048x1152"},
        // Offered: the windows of workspaces 1 and 4, in the compositor's
        // order; the pick is cut back to the layout.
        ModeCase{"window",
                 {"hyprctl monitors", "hyprctl clients", "slurp", "hyprctl monitors", "grim",
                  "wl-copy", "notify-send"},
                 {"-r"},
                 "10,20 300x400\n3000,900 1200x400\n0,0 50x60",
                 "3000,900 1200x400\n",
                 "3000,900 968x252"},
        ModeCase{"active-window",
                 {"hyprctl activewindow", "hyprctl monitors", "grim", "wl-copy", "notify-send"},
                 {},
                 "",
                 "",
                 "0,100 350x300"},
        ModeCase{"active-output",
                 {"hyprctl activeworkspace", "hyprctl monitors", "grim", "wl-copy", "notify-send"},
                 {},
                 "",
                 "",
                 "1920,0 2048x1152"}),
    [](const auto& info) {
      // GoogleTest accepts no hyphen in the name of a parameterized test, so "active-window"
      // becomes "activewindow".
      std::string name = info.param.mode;
      name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
      return name;
    });

// A monitor left of and above the origin at scale 2 (1280x720 logical) and
// one at the origin: the box runs from -1280,-200 to 1920,1080.
TEST_F(Capture, AllOutputsCapturesTheBoxAroundEveryMonitor) {
  // The left monitor covers -1280,-200 to 0,520 and the right one 0,0 to 1920,1080. The box around
  // them is 1920 + 1280 = 3200 wide and 1080 + 200 = 1280 high. Neither monitor has a name or a
  // workspace, which this mode does not need.
  stand_ins.set_data("hyprctl.monitors.json", R"([
 {"x":-1280,"y":-200,"width":2560,"height":1440,"scale":2.0,"transform":0},
 {"x":0,"y":0,"width":1920,"height":1080,"scale":1.0,"transform":0}])");
  // Limits the log to the capture messages. A plain "debug" would also print the line about the
  // configuration file that was not found, and the exact comparison below would fail.
  env["LUMENCROP_LOG"] = "lumencrop::capture=debug";
  const RunResult result = run({"all-outputs", "-z", "-o", out_dir});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "DEBUG lumencrop::capture: geometry: -1280,-200 3200x1280\n");
  EXPECT_EQ(stand_ins.order(),
            (Args{"hyprpicker", "hyprctl", "hyprctl", "grim", "wl-copy", "notify-send"}));
  // The first query belongs to the freeze, which waits for hyprpicker's layer; the second asks for
  // the monitors that form the box.
  EXPECT_EQ(stand_ins.call("hyprctl", 0).args, (Args{"-j", "layers"}));
  EXPECT_EQ(stand_ins.call("hyprctl", 1).args, (Args{"-j", "monitors"}));
  EXPECT_EQ(stand_ins.call("grim").args.at(1), "-1280,-200 3200x1280");
  EXPECT_EQ(read_file_or_empty(dated_path_in(out_dir)), fake_png());
  EXPECT_EQ(stand_ins.record("notify-send", 0, "freeze"), "frozen\n");
}

// The "-" sends grim's image to its standard output and on to wl-copy. No file is involved, so the
// default folder below the home directory must not appear and the notification carries no icon.
TEST_F(Capture, ClipboardOnlyPipesGrimIntoWlCopyAndWritesNothing) {
  const RunResult result = run({"active-output", "-c"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(stand_ins.call("grim").args, (Args{"-g", "1920,0 2048x1152", "-"}));
  EXPECT_EQ(stand_ins.call("wl-copy").args, (Args{"--type", "image/png"}));
  EXPECT_EQ(stand_ins.call("wl-copy").input, fake_png());
  EXPECT_FALSE(path_exists(home + "/Screenshots"));
  EXPECT_EQ(stand_ins.call("notify-send").args, notification_for("Copied to clipboard"));
}

// Every file under `dir`, with its size and time of last change.
std::string tree_listing(const std::string& dir) {
  std::string out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    struct stat seen {};
    ::lstat(entry.path().c_str(), &seen);
    out += fmt::format("{} {} {}.{}\n", entry.path().string(), seen.st_size, seen.st_mtim.tv_sec,
                       seen.st_mtim.tv_nsec);
  }
  return out;
}

// A shot only on the clipboard writes nothing to disk, in whichever way it
// is taken: not even the remembered region.
TEST_F(Capture, ClipboardOnlyRunsLeaveTheHomeAndWorkingFoldersAsTheyWere) {
  for (const Args& args : std::vector<Args>{
           {"region", "-c", "-s"}, {"region", "-c"}, {"region", "-g", "1,2 3x4", "-c"}}) {
    const std::string before = tree_listing(home) + tree_listing(work);
    const RunResult result = run(args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(tree_listing(home) + tree_listing(work), before) << ::testing::PrintToString(args);
  }
  // The run kept it where the session keeps what lasts only as long.
  EXPECT_EQ(read_file_or_empty(env["XDG_RUNTIME_DIR"] + "/lumencrop/last-region"), "1,2 3x4\n");
}

// The image options go before the rectangle: grim [-c] [-l LEVEL] -g
// GEOMETRY PATH|-, whether the file is named by -f or is a dated name the
// run claims first, and for the clipboard only.
TEST_F(Capture, PointerAndCompressionOptionsReachGrimBeforeTheRectangle) {
  // Both programs have a -c with its own meaning: in args it is lumencrop's --clipboard-only, in
  // grim it includes the pointer.
  struct Case {
    Args args;  // after the mode and -o; -f a.png unless `dated`
    std::string config;
    Args grim;  // OUT stands for the saved file's path
    bool dated = false;
  };
  const std::string geometry = "1920,0 2048x1152";
  // The rows also fix two rules of merging. The option --cursor wins over cursor = false, and
  // png_level = 0 is passed on as "-l 0", so zero is a level and not the same as a level that was
  // not set.
  const std::vector<Case> cases = {
      {{}, "", {"-g", geometry, "OUT"}},
      {{"-c"}, "", {"-g", geometry, "-"}},
      {{"--cursor"}, "", {"-c", "-g", geometry, "OUT"}},
      {{}, "cursor = true\n", {"-c", "-g", geometry, "OUT"}},
      {{"--cursor"}, "cursor = false\n", {"-c", "-g", geometry, "OUT"}},
      {{}, "png_level = 0\n", {"-l", "0", "-g", geometry, "OUT"}},
      {{"-c", "--cursor"}, "png_level = 9\n", {"-c", "-l", "9", "-g", geometry, "-"}},
      {{}, "png_level = 3\n", {"-l", "3", "-g", geometry, "OUT"}, true},
      {{"--cursor"}, "png_level = 9\n", {"-c", "-l", "9", "-g", geometry, "OUT"}, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Written in each round, even when empty, so that the settings of the round before do not
    // carry over.
    write_config(c.config);
    Args args{"active-output", "-o", out_dir};
    if (!c.dated) args.insert(args.end(), {"-f", "a.png"});
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult result = run(args);
    const std::string shown = ::testing::PrintToString(args) + " " + c.config;
    EXPECT_EQ(result.status, 0) << shown << result.err;
    // Each round starts grim once, so the counter advances with the rounds. It moves on after a
    // failed expectation too and keeps later rows matched to their own calls.
    const Args grim = stand_ins.call("grim", n++).args;
    std::string path = out_dir + "/a.png";
    if (c.dated && !grim.empty()) {
      path = grim.back();
      // The suffix is allowed here because two dated rows can run within the same second. The
      // later one then finds its name taken and gets "-1".
      EXPECT_TRUE(std::regex_match(path, std::regex(out_dir + R"(/[-\d]+_lumencrop(-\d+)?\.png)")))
          << shown << path;
    }
    // Fills in the path, which is known only after the run for dated names. Rows that end in "-"
    // hold no OUT and stay as they are.
    Args expected = c.grim;
    std::replace(expected.begin(), expected.end(), std::string("OUT"), path);
    EXPECT_EQ(grim, expected) << shown;
  }
}

// The name still matters with -c: a file already there is shown as the icon. The last check makes
// sure that the run merely points to it and leaves its content alone.
TEST_F(Capture, ClipboardOnlyOffersAnExistingFileOfThatNameAsIcon) {
  std::filesystem::create_directories(out_dir);
  write_file(out_dir + "/old.png", "old");
  const RunResult result = run({"active-output", "-c", "-o", out_dir, "-f", "old.png"});
  EXPECT_EQ(result.status, 0) << result.err;
  Args expected = notification_for("Copied to clipboard");
  expected.insert(expected.end(), {"-i", out_dir + "/old.png"});
  EXPECT_EQ(stand_ins.call("notify-send").args, expected);
  EXPECT_EQ(read_file_or_empty(out_dir + "/old.png"), "old");
}

// The option and the key are tried in separate runs, one for each output path. The two grim calls
// prove that the missing notifications come from silence and not from runs that failed early.
TEST_F(Capture, SilentFromEitherSourceSendsNoNotification) {
  EXPECT_EQ(run({"region", "-c", "-s"}).status, 0);
  write_config("silent = true\n");
  EXPECT_EQ(run({"region", "-o", out_dir}).status, 0);
  EXPECT_EQ(stand_ins.count("notify-send"), 0);
  EXPECT_EQ(stand_ins.count("grim"), 2);
}

// Three keys in one run. The tilde in save_dir becomes the home directory, text in date_format is
// kept beside the conversions, and a notif_timeout of 0 reaches notify-send as "0" instead of
// falling back to 5000.
TEST_F(Capture, ConfigurationSettingsShapeTheRun) {
  write_config(
      "save_dir = \"~/pics\"\n"
      "date_format = \"shot-%Y\"\n"
      "notif_timeout = 0\n");
  const RunResult result = run({"active-output"});
  EXPECT_EQ(result.status, 0) << result.err;
  const Args grim = stand_ins.call("grim").args;
  ASSERT_EQ(grim.size(), 3u);
  EXPECT_TRUE(std::regex_match(grim[2], std::regex(home + R"(/pics/shot-\d{4}_lumencrop\.png)")))
      << grim[2];
  EXPECT_EQ(stand_ins.call("notify-send").args.at(3), "0");
}

TEST_F(Capture, OutputDirectoryOverridesTheConfigurationAndKeepsATildeLiteral) {
  // The slash binds tighter than the plus signs, so the path is joined first and the quotes are
  // put around it afterwards.
  write_config("save_dir = \"" + root / "configured" + "\"\n");
  const RunResult result = run({"active-output", "-o", "~/shots", "-f", "a.png"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(stand_ins.call("grim").args.at(2), "~/shots/a.png");
  // A tilde in the option is a plain folder name, relative to the directory the run was started
  // in. The configured folder must not even be created when the option overrides it.
  EXPECT_EQ(read_file_or_empty(work + "/~/shots/a.png"), fake_png());
  EXPECT_FALSE(path_exists(root / "configured"));
}

TEST_F(Capture, FilenameIsUsedAsGiven) {
  // No extension is added, although the file holds a PNG: the name is taken to the letter.
  EXPECT_EQ(run({"active-output", "-o", out_dir, "-f", "shot"}).status, 0);
  EXPECT_EQ(stand_ins.call("grim", 0).args.at(2), out_dir + "/shot");
  EXPECT_EQ(read_file_or_empty(out_dir + "/shot"), fake_png());

  // An absolute name replaces the directory, which is still created.
  const std::string absolute = root / "abs.png";
  const std::string other_dir = root / "other";
  EXPECT_EQ(run({"active-output", "-o", other_dir, "-f", absolute}).status, 0);
  EXPECT_EQ(stand_ins.call("grim", 1).args.at(2), absolute);
  EXPECT_EQ(read_file_or_empty(absolute), fake_png());
  EXPECT_TRUE(std::filesystem::is_directory(other_dir));

  // An empty name leaves the directory itself, which grim cannot write to.
  const RunResult empty = run({"active-output", "-o", out_dir, "-f", ""});
  // Joining the folder and an empty name leaves the trailing slash, so grim is started with a
  // directory as its target and the failure is reported as grim's.
  EXPECT_EQ(stand_ins.call("grim", 2).args.at(2), out_dir + "/");
  EXPECT_EQ(empty.status, 1);
  // grim's own complaint comes first on the shared standard error.
  EXPECT_NE(empty.err.find("Error: grim exited with exit status: "), std::string::npos)
      << empty.err;
}

TEST_F(Capture, MissingDirectoriesAreCreatedWithTheirParents) {
  const std::string deep = root / "a/b/c";
  EXPECT_EQ(run({"active-output", "-o", deep, "-f", "x.png"}).status, 0);
  EXPECT_EQ(read_file_or_empty(deep + "/x.png"), fake_png());
}

TEST_F(Capture, NonUtf8SavePathIsShownReplacedInTheReport) {
  // A plain file takes the place of the folder, so creating it fails with "File exists". FF occurs
  // nowhere in UTF-8, so the report shows one U+FFFD where the argument has that byte.
  write_file(root / "bad\xff", "a file where the directory would go");
  const RunResult result = run({"active-output", "-o", root / "bad\xff", "-f", "x.png"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: creating " + root / "bad\xef\xbf\xbd" +
                            "\n\nCaused by:\n    File exists (os error 17)\n");
  // The folder is created before grim starts, so a folder that cannot be made costs no capture.
  EXPECT_EQ(stand_ins.count("grim"), 0);
}

TEST_F(Capture, NonUtf8SavePathIsShownReplacedInTheNotification) {
  // grim and the icon get the path's bytes: that is the file's name.
  const std::string dir = root / "bad\xff";
  const std::string path = dir + "/x.png";
  const RunResult result = run({"active-output", "-o", dir, "-f", "x.png"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(stand_ins.call("grim").args.at(2), path);
  EXPECT_EQ(read_file_or_empty(path), fake_png());
  Args expected = notification_for("Saved to <i>" + root / "bad\xef\xbf\xbd" + "/x.png</i>");
  expected.insert(expected.end(), {"-i", path});
  EXPECT_EQ(stand_ins.call("notify-send").args, expected);
}

// notify-send's status is judged by nobody, not even with a warning; a
// wl-copy that fails ends the run in either path, its own words first,
// with no notification, and a saved file stays.
TEST_F(Capture, ClipboardFailureEndsTheRunAndNotificationStatusDoesNot) {
  stand_ins.add("notify-send", "exit 1");
  env["LUMENCROP_LOG"] = "warn";
  for (const Args& args : {Args{"region", "-o", out_dir, "-f", "shot.png"}, Args{"region", "-c"}}) {
    const RunResult result = run(args);
    EXPECT_EQ(result.status, 0) << args.at(1);
    EXPECT_EQ(result.out, "") << args.at(1);
    EXPECT_EQ(result.err, "") << args.at(1);
  }
  EXPECT_EQ(stand_ins.count("notify-send"), 2);

  stand_ins.add("wl-copy",
                "record_stdin; echo 'Failed to connect to a Wayland server' >&2; exit 1");
  for (const Args& args : {Args{"region", "-o", out_dir, "-f", "kept.png"}, Args{"region", "-c"}}) {
    const RunResult result = run(args);
    EXPECT_EQ(result.status, 1) << args.at(1);
    EXPECT_EQ(result.out, "") << args.at(1);
    EXPECT_EQ(result.err,
              "Failed to connect to a Wayland server\n"
              "Error: wl-copy exited with exit status: 1\n")
        << args.at(1);
  }
  EXPECT_EQ(stand_ins.count("notify-send"), 2);
  EXPECT_EQ(read_file_or_empty(out_dir + "/kept.png"), fake_png());
}

TEST_F(Capture, EmptySelectionLineIsAnEmptyGeometryForGrim) {
  // A line with nothing on it is trimmed to an empty string and passed on in region mode, where
  // grim is left to judge it. Window mode has to parse the answer for its clamp and reports
  // "invalid geometry" for the same line.
  stand_ins.set_data("slurp.out", "\n");
  const RunResult result = run({"region", "-o", out_dir, "-f", "a.png"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(stand_ins.call("grim").args, (Args{"-g", "", out_dir + "/a.png"}));
}

// The folder from -o is created, but a folder that is part of the -f name is not. The run
// therefore gets as far as grim and fails there.
TEST_F(Capture, DirectoriesInTheFileNameAreNotCreated) {
  const RunResult result = run({"active-output", "-o", out_dir, "-f", "sub/a.png"});
  EXPECT_EQ(stand_ins.call("grim").args.at(2), out_dir + "/sub/a.png");
  // The stand-in fails to write there, as grim would.
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("Error: grim exited with exit status: "), std::string::npos)
      << result.err;
  EXPECT_TRUE(std::filesystem::is_directory(out_dir));
  EXPECT_FALSE(path_exists(out_dir + "/sub"));
}

TEST_F(Capture, NewDirectoriesGetEverythingTheUmaskAllows) {
  // Directories start from 0777 and lose the bits of the mask: 0777 without 0027 is 0750, and
  // without 0002 it is 0775. Two masks show that the mode is not a fixed one.
  for (const auto& [mask, mode] : {std::pair{0027, 0750}, std::pair{0002, 0775}}) {
    const std::string top = root / fmt::format("m{:o}", mask);
    // A child inherits the mask of the test process. It is put back right after the run, before
    // any expectation, so the test's later files are not affected.
    const mode_t previous = ::umask(static_cast<mode_t>(mask));
    const RunResult result = run({"active-output", "-o", top + "/inner", "-f", "a.png"});
    ::umask(previous);
    EXPECT_EQ(result.status, 0) << result.err;
    for (const std::string& dir : {top, top + "/inner"}) {
      struct stat info {};
      ASSERT_EQ(::stat(dir.c_str(), &info), 0) << dir;
      // The mask removes the file type bits, which st_mode holds beside the permissions.
      EXPECT_EQ(info.st_mode & 07777, static_cast<mode_t>(mode)) << dir;
    }
  }
}

// The time zone is one with a half-hour offset, so that a name in UTC or
// off by the hours alone shows.
TEST_F(Capture, FileNameIsTheLocalTime) {
  // In this notation the sign counts westwards, so "-5:30" lies east of UTC and local time is UTC
  // plus five and a half hours. At 20:45 UTC the name must say 0215 and carry the next day's date.
  env["TZ"] = "LMT-5:30";
  write_config("date_format = \"%Y-%m-%d-%H%M\"\n");
  // Adds the offset by hand and formats the result as UTC, so the expectation does not depend on
  // the time zone of the test process.
  const auto local_name = [](std::time_t when) {
    when += 5 * 3600 + 30 * 60;
    std::tm fields{};
    ::gmtime_r(&when, &fields);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d-%H%M_lumencrop.png", &fields);
    return std::string(text);
  };
  // The minute can change while the run is under way. The name has to match the minute before the
  // run or the one after it.
  const std::time_t before = std::time(nullptr);
  const RunResult result = run({"active-output", "-o", out_dir});
  const std::time_t after = std::time(nullptr);
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string path = stand_ins.call("grim").args.at(2);
  const std::string name = path.substr(path.rfind('/') + 1);
  EXPECT_TRUE(name == local_name(before) || name == local_name(after))
      << name << " is neither " << local_name(before) << " nor " << local_name(after);
}

// What each child has for its standard streams: a pipe of ours ("pipe"),
// the null device, or the file lumencrop's own stream goes to.
TEST_F(Capture, EachChildGetsItsStandardStreams) {
  const std::string record_streams =
      R"(s=; for fd in 0 1 2; do t=$(readlink /proc/$$/fd/$fd); case $t in pipe:*) t=pipe;; )"
      R"(esac; s="$s$t "; done; echo "$s" > "$pfx.streams")";
  stand_ins.add("slurp", record_streams + R"(; record_stdin; cat "$data/slurp.out")");
  // With exec the sleeping program takes over the shell's process, so ending the process lumencrop
  // started leaves no sleep behind.
  stand_ins.add("hyprpicker", record_streams + "; exec sleep 60");
  const std::string err_file = root / "stderr";

  // The three runs give slurp's records 0, 1 and 2 in this order. Only the first one freezes, so
  // hyprpicker has a single record.
  ASSERT_EQ(run({"region", "-z", "-c"}).status, 0);
  ASSERT_EQ(run({"output", "-c"}).status, 0);
  ASSERT_EQ(run({"window", "-c"}).status, 0);
  // slurp's diagnostics reach the user only while it offers windows.
  EXPECT_EQ(stand_ins.record("slurp", 0, "streams"), "/dev/null pipe /dev/null \n");
  EXPECT_EQ(stand_ins.record("slurp", 1, "streams"), "/dev/null pipe /dev/null \n");
  EXPECT_EQ(stand_ins.record("slurp", 2, "streams"), "pipe pipe " + err_file + " \n");
  // Standard input is inherited, which here is the null device as well.
  EXPECT_EQ(stand_ins.record("hyprpicker", 0, "streams"), "/dev/null /dev/null /dev/null \n");
}

// A monitors answer that is no array shows no workspace: slurp is offered
// no window, and a rectangle it answers all the same fails in the clamp.
TEST_F(Capture, MonitorsNotAnArrayOfferSlurpNoWindow) {
  // An object is valid JSON but no list, so the query itself succeeds. The four programs in the
  // expected order are the monitors and clients queries, slurp, and the second monitors query on
  // which the run fails.
  stand_ins.set_data("hyprctl.monitors.json", "{}");
  const RunResult result = run({"window"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: monitors not an array\n");
  EXPECT_EQ(stand_ins.order(), (Args{"hyprctl", "hyprctl", "slurp", "hyprctl"}));
  EXPECT_EQ(stand_ins.call("slurp").input, "");
  EXPECT_EQ(stand_ins.count("grim"), 0);
}

// Failures as the user sees them: exact report, status 1, and the programs
// started before the run ended.
struct FailureCase {
  // Becomes part of the test's name, so it may hold letters, digits and underscores only.
  const char* name;
  Args args;
  // Changes the desktop that SetUp prepared. It gets the fixture itself because the parameters are
  // created before any fixture exists.
  std::function<void(Capture&)> arrange;
  std::string report;
  // An empty list is a statement too: the failure has to be found before anything is started.
  Args started;
};

class CaptureFailures : public Capture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CaptureFailures, EndTheRunWithTheirReport) {
  const FailureCase& c = GetParam();
  // Has to come before the run, as it replaces programs, answers or variables that the run will
  // use.
  c.arrange(*this);
  Args args = c.args;
  for (auto& arg : args) {
    // The output folder is known only inside the test, so the rows write OUT for it. An argument
    // is replaced when it is exactly that word.
    if (arg == "OUT") arg = out_dir;
  }
  const RunResult result = run(args);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  std::string report = c.report;
  // Replaces the first OUT alone, which is enough for reports that name one path.
  const auto at = report.find("OUT");
  if (at != std::string::npos) report.replace(at, 3, out_dir);
  EXPECT_EQ(result.err, report);
  Args started = stand_ins.order();
  Args expected = c.started;
  if (std::find(args.begin(), args.end(), "-c") != args.end()) {
    // grim and wl-copy run side by side: either may start first.
    std::sort(started.begin(), started.end());
    std::sort(expected.begin(), expected.end());
  }
  EXPECT_EQ(started, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CaptureFailures,
    ::testing::Values(
        FailureCase{"MissingTools",
                    {"active-window"},
                    [](Capture& t) {
                      std::filesystem::remove(t.bin + "/slurp");
                      std::filesystem::remove(t.bin + "/hyprctl");
                    },
                    "Error: missing required tools: slurp, hyprctl\n",
                    {}},
        // A launcher that cleared PATH: every tool is missing, though the
        // system's folders may hold them.
        FailureCase{"PathUnset",
                    {"region"},
                    [](Capture& t) { t.env.erase("PATH"); },
                    "Error: missing required tools: grim, slurp, wl-copy, hyprctl\n",
                    {}},
        FailureCase{"SlurpCancelled",
                    {"region"},
                    [](Capture& t) { t.stand_ins.add("slurp", "echo 1,2 3x4; exit 1"); },
                    "Error: selection cancelled\n",
                    {"slurp"}},
        FailureCase{"SlurpKilled",
                    {"output"},
                    [](Capture& t) { t.stand_ins.add("slurp", "kill -9 $$"); },
                    "Error: selection cancelled\n",
                    {"slurp"}},
        FailureCase{"WindowSlurpCancelled",
                    {"window"},
                    [](Capture& t) { t.stand_ins.add("slurp", "record_stdin; exit 1"); },
                    "Error: selection cancelled\n",
                    {"hyprctl", "hyprctl", "slurp"}},
        FailureCase{"WindowEmptyAnswer",
                    {"window"},
                    [](Capture& t) { t.stand_ins.set_data("slurp.out", "\n"); },
                    "Error: invalid geometry\n",
                    {"hyprctl", "hyprctl", "slurp"}},
        FailureCase{"WindowMalformedAnswer",
                    {"window"},
                    [](Capture& t) { t.stand_ins.set_data("slurp.out", "10, 20 30x40\n"); },
                    "Error: invalid y\n\nCaused by:\n    cannot parse integer from empty string\n",
                    {"hyprctl", "hyprctl", "slurp"}},
        FailureCase{"HyprctlFails",
                    {"active-window"},
                    [](Capture& t) { t.stand_ins.add("hyprctl", "echo '{}'; exit 1"); },
                    "Error: running/parsing hyprctl activewindow\n",
                    {"hyprctl"}},
        FailureCase{"MonitorsNotAnArray",
                    {"active-window"},
                    [](Capture& t) { t.stand_ins.set_data("hyprctl.monitors.json", "{}"); },
                    "Error: monitors not an array\n",
                    {"hyprctl", "hyprctl"}},
        // A monitors answer that is no array shows no workspace, so no
        // monitor shows the active one (window mode: below).
        FailureCase{"MonitorsNotAnArrayShowNoWorkspace",
                    {"active-output"},
                    [](Capture& t) { t.stand_ins.set_data("hyprctl.monitors.json", "{}"); },
                    "Error: no monitor for active workspace\n",
                    {"hyprctl", "hyprctl"}},
        FailureCase{"ActiveWindowMissingAt",
                    {"active-window"},
                    [](Capture& t) {
                      t.stand_ins.set_data("hyprctl.activewindow.json",
                                           R"({"at":[10.5,1],"size":[1,1]})");
                    },
                    "Error: missing at[0]\n",
                    {"hyprctl"}},
        FailureCase{"ActiveWindowMissingSize",
                    {"active-window"},
                    [](Capture& t) {
                      t.stand_ins.set_data("hyprctl.activewindow.json",
                                           R"({"at":[1,1],"size":[1]})");
                    },
                    "Error: missing size[1]\n",
                    {"hyprctl"}},
        FailureCase{"NoActiveWorkspaceId",
                    {"active-output"},
                    [](Capture& t) {
                      t.stand_ins.set_data("hyprctl.activeworkspace.json", R"({"id":"4"})");
                    },
                    "Error: no active workspace id\n",
                    {"hyprctl"}},
        FailureCase{
            "NoMonitorForWorkspace",
            {"active-output"},
            [](Capture& t) { t.stand_ins.set_data("hyprctl.activeworkspace.json", R"({"id":9})"); },
            "Error: no monitor for active workspace\n",
            {"hyprctl", "hyprctl"}},
        FailureCase{"MonitorMissingWidth",
                    {"active-output"},
                    [](Capture& t) {
                      t.stand_ins.set_data("hyprctl.monitors.json",
                                           R"([{"activeWorkspace":{"id":4}}])");
                    },
                    "Error: missing width\n",
                    {"hyprctl", "hyprctl"}},
        FailureCase{"AllOutputsWithoutMonitors",
                    {"all-outputs"},
                    [](Capture& t) { t.stand_ins.set_data("hyprctl.monitors.json", "[]"); },
                    "Error: no monitors\n",
                    {"hyprctl"}},
        FailureCase{"AllOutputsMalformedAnswer",
                    {"all-outputs"},
                    [](Capture& t) { t.stand_ins.set_data("hyprctl.monitors.json", "[1,"); },
                    "Error: running/parsing hyprctl monitors\n",
                    {"hyprctl"}},
        FailureCase{"SaveDirIsAFile",
                    {"region", "-o", "OUT"},
                    [](Capture& t) { write_file(t.out_dir, "x"); },
                    "Error: creating OUT\n\nCaused by:\n    File exists (os error 17)\n",
                    {"slurp"}},
        FailureCase{"GrimFailsWhileSaving",
                    {"region", "-o", "OUT"},
                    [](Capture& t) { t.stand_ins.add("grim", "exit 1"); },
                    "Error: grim exited with exit status: 1\n",
                    {"slurp", "grim"}},
        FailureCase{"GrimKilledWhileSaving",
                    {"region", "-o", "OUT"},
                    [](Capture& t) { t.stand_ins.add("grim", "kill -9 $$"); },
                    "Error: grim exited with signal: 9\n",
                    {"slurp", "grim"}},
        FailureCase{"GrimWritesNothing",
                    {"region", "-o", "OUT", "-f", "a.png"},
                    [](Capture& t) { t.stand_ins.add("grim", "exit 0"); },
                    "Error: reading OUT/a.png\n\nCaused by:\n"
                    "    No such file or directory (os error 2)\n",
                    {"slurp", "grim"}},
        // A capture that failed is never reported as copied.
        FailureCase{"GrimFailsClipboardOnly",
                    {"region", "-c"},
                    [](Capture& t) { t.stand_ins.add("grim", "exit 1"); },
                    "Error: grim exited with exit status: 1\n",
                    {"slurp", "grim"}},
        FailureCase{"WlCopyClosesItsInput",
                    {"region", "-o", "OUT"},
                    [](Capture& t) { t.stand_ins.add("wl-copy", "exec 0<&-; sleep 0.2"); },
                    "Error: piping to wl-copy\n\nCaused by:\n    Broken pipe (os error 32)\n",
                    {"slurp", "grim", "wl-copy"}},
        FailureCase{"BadDateFormat",
                    {"region"},
                    [](Capture& t) { t.write_config("date_format = \"%Y-%Q\"\n"); },
                    "Error: invalid date_format \"%Y-%Q\"\n\nCaused by:\n"
                    "    unknown conversion `%Q`\n",
                    {}},
        FailureCase{"TrailingPercentDateFormat",
                    {"region"},
                    [](Capture& t) { t.write_config("date_format = \"%Y%\"\n"); },
                    "Error: invalid date_format \"%Y%\"\n\nCaused by:\n"
                    "    incomplete conversion `%` at the end\n",
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Capture, MissingGrimIsReportedWhenItCannotStart) {
  // Found on PATH but not executable: the start itself fails.
  write_file(bin + "/grim", "not a program", 0644);
  // The file passes the check for required tools, since it exists on PATH, and fails when it is
  // started. Both output paths are tried because they word the report differently, "running" for a
  // saved shot and "spawning" for the pipe.
  const RunResult result = run({"region", "-o", out_dir});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: running grim\n\nCaused by:\n    Permission denied (os error 13)\n");
  const RunResult copy_only = run({"region", "-c"});
  EXPECT_EQ(copy_only.err,
            "Error: spawning grim\n\nCaused by:\n    Permission denied (os error 13)\n");
}

TEST_F(Capture, NotifySendMissingIsOnlyAWarning) {
  // notify-send is not among the required tools, so the run starts without it. The shot is on the
  // clipboard by the time it is missed, which is why the status stays 0.
  std::filesystem::remove(bin + "/notify-send");
  env["LUMENCROP_LOG"] = "warn";
  const RunResult result = run({"region", "-c"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            " WARN lumencrop::capture: notify-send: No such file or directory (os error 2)\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(Capture, GeometryIsLoggedAtDebug) {
  // The log goes to standard output in a run without --print-path, so the line is expected in out
  // and not in err.
  env["LUMENCROP_LOG"] = "lumencrop::capture=debug";
  const RunResult result = run({"active-output", "-c"});
  EXPECT_EQ(result.out, "DEBUG lumencrop::capture: geometry: 1920,0 2048x1152\n");
}

// A dated name is never overwritten: it is taken only while free, else a
// numbered form is. A date format without conversions makes every run's
// name collide.
class DatedName : public Capture {
 protected:
  // The configuration and the folder are prepared on top of Capture's desktop. The folder must
  // exist early because the tests put files there before lumencrop runs. The fixed format turns
  // the plain name into shot_lumencrop.png.
  void SetUp() override {
    Capture::SetUp();
    write_config("date_format = \"shot\"\n");
    std::filesystem::create_directories(out_dir);
  }
  std::string name(const std::string& file) { return out_dir + "/" + file; }
  std::vector<std::string> files() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(out_dir))
      names.push_back(entry.path().filename().string());
    // Directory entries come in no particular order, so they are sorted before a test compares
    // them with a list.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(DatedName, TakenNamesGetTheNextFreeNumber) {
  // The plain name and -2 are taken. The first run gets -1, the gap before it; the second finds
  // the plain name, -1 and -2 in use and gets -3.
  write_file(name("shot_lumencrop.png"), "first");
  write_file(name("shot_lumencrop-2.png"), "third");
  // grim finds the file already there, created empty for it.
  stand_ins.add("grim",
                "[ -f \"$last\" ] && [ ! -s \"$last\" ] && echo claimed > \"$pfx.claimed\"; " +
                    default_body("grim"));
  for (const char* expected : {"shot_lumencrop-1.png", "shot_lumencrop-3.png"}) {
    // Both rounds start grim, wl-copy and notify-send once each, so one index finds the records of
    // all three.
    const int n = stand_ins.count("grim");
    const RunResult result = run({"active-output", "-o", out_dir, "--print-path"});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string path = name(expected);
    EXPECT_EQ(result.out, path + "\n");
    EXPECT_EQ(stand_ins.call("grim", n).args.at(2), path);
    EXPECT_EQ(stand_ins.record("grim", n, "claimed"), "claimed\n");
    EXPECT_EQ(read_file_or_empty(path), fake_png());
    EXPECT_EQ(stand_ins.call("wl-copy", n).input, fake_png());
    Args notification = notification_for("Saved to <i>" + path + "</i>");
    notification.insert(notification.end(), {"-i", path});
    EXPECT_EQ(stand_ins.call("notify-send", n).args, notification);
  }
  // The files that were there first must come through both runs unchanged.
  EXPECT_EQ(read_file_or_empty(name("shot_lumencrop.png")), "first");
  EXPECT_EQ(read_file_or_empty(name("shot_lumencrop-2.png")), "third");
}

TEST_F(DatedName, ClaimedFileIsRemovedWhenGrimFailsToFillIt) {
  write_file(name("shot_lumencrop.png"), "first");
  const std::string claimed = out_dir + "/shot_lumencrop-1.png";
  struct Case {
    std::string grim;
    std::string report;
  };
  const std::vector<Case> cases = {
      {"exit 1", "Error: grim exited with exit status: 1\n"},
      {"kill -9 $$", "Error: grim exited with signal: 9\n"},
      {"exit 0", "Error: grim wrote no image\n"},
  };
  for (const Case& c : cases) {
    stand_ins.add("grim", c.grim);
    const RunResult result = run({"active-output", "-o", out_dir});
    EXPECT_EQ(result.status, 1) << c.grim;
    EXPECT_EQ(result.err, c.report);
    EXPECT_EQ(files(), (std::vector<std::string>{"shot_lumencrop.png"})) << c.grim;
  }
  EXPECT_EQ(read_file_or_empty(name("shot_lumencrop.png")), "first");
}

TEST_F(DatedName, GivesUpAfterTheThousandthNumber) {
  write_file(name("shot_lumencrop.png"), "");
  // With the plain name this makes 1001 files, so every number that may be tried is taken. One
  // free number below 1000 would let the run succeed.
  for (int n = 1; n <= 1000; ++n) write_file(name(fmt::format("shot_lumencrop-{}.png", n)), "");
  const RunResult result = run({"active-output", "-o", out_dir});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: no free file name: " + name("shot_lumencrop.png") +
                            " and its forms up to -1000 are taken\n");
  // The search for a name ends before grim is started, so nothing is captured that could not be
  // stored.
  EXPECT_EQ(stand_ins.count("grim"), 0);
  EXPECT_EQ(files().size(), 1001u);
}

TEST_F(DatedName, FilenameOptionReplacesAndClipboardOnlyClaimsNothing) {
  write_file(name("shot_lumencrop.png"), "first");
  // A name given with -f is the user's own choice and replaces the file, even though it equals the
  // dated name that would otherwise be protected.
  EXPECT_EQ(run({"active-output", "-o", out_dir, "-f", "shot_lumencrop.png"}).status, 0);
  EXPECT_EQ(stand_ins.call("grim", 0).args.at(2), name("shot_lumencrop.png"));
  EXPECT_EQ(read_file_or_empty(name("shot_lumencrop.png")), fake_png());

  EXPECT_EQ(run({"active-output", "-o", out_dir, "-c"}).status, 0);
  EXPECT_EQ(stand_ins.call("grim", 1).args.back(), "-");
  // The same single file as before: with -c no dated name is claimed, not even for a moment that
  // leaves an empty file behind.
  EXPECT_EQ(files(), (std::vector<std::string>{"shot_lumencrop.png"}));
}

// One capture at a time, through a lock in XDG_RUNTIME_DIR.
class CaptureLock : public Capture {
 protected:
  // The waiting slurp looks for a file named "go" in the data folder, which lets a test keep a run
  // inside its selection for as long as it needs.
  void SetUp() override {
    Capture::SetUp();
    // slurp holds the first run in its selection until the test lets go.
    stand_ins.add("slurp",
                  R"(while [ ! -f "$data/go" ]; do sleep 0.01; done; cat "$data/slurp.out")");
  }
  RunningProgram start_selecting() {
    // Counted before the start, so the loop waits for this run's slurp and not for an earlier one.
    // Once slurp is running, the freeze is up and the lock has been taken. The deadline keeps a
    // run that fails early from hanging the test.
    const int n = stand_ins.count("slurp");
    RunningProgram program = start({"region", "-z", "-o", out_dir});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (stand_ins.count("slurp") == n && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return program;
  }
  // The file stays in place, so any slurp started later in the same test answers at once.
  void let_go() { stand_ins.set_data("go", ""); }
};

TEST_F(CaptureLock, SecondRunIsRefusedWhileTheFirstSelects) {
  RunningProgram first = start_selecting();
  // The refused runs use other modes and --raw, neither of which gets round the lock.
  for (const Args& args : {Args{"window", "-z"}, Args{"active-output", "--raw"}}) {
    const RunResult second = run(args);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "Error: another capture is in progress\n");
  }
  // Help, version and usage errors take no lock.
  EXPECT_EQ(run({"--version"}).status, 0);
  EXPECT_EQ(run({"region", "--bogus"}).status, 2);
  // Still the programs of the first run alone: the refused ones ended before they started a freeze
  // or asked the compositor.
  EXPECT_EQ(stand_ins.order(), (Args{"hyprpicker", "hyprctl", "slurp"}));

  let_go();
  EXPECT_EQ(finish(first).status, 0);
  // The lock ends with the run that held it, so the next capture is accepted. Together with the
  // first run that makes two grim calls.
  EXPECT_EQ(run({"region", "-c"}).status, 0);
  EXPECT_EQ(stand_ins.count("grim"), 2);
}

TEST_F(CaptureLock, KilledRunLeavesNoLockBehind) {
  RunningProgram first = start_selecting();
  ::kill(first.pid, SIGKILL);
  // A process ended by a signal is reported as 128 plus its number, here 128 + 9 = 137.
  EXPECT_EQ(finish(first).status, 128 + SIGKILL);
  // Its slurp and hyprpicker live on as orphans; they must not hold the
  // lock either.
  let_go();
  // SIGKILL leaves no chance to clean up, so the lock has to end with the process itself. This run
  // uses a mode without a selection and does not depend on slurp.
  const RunResult second = run({"active-output", "-c"});
  EXPECT_EQ(second.status, 0) << second.err;
  ::kill(std::stoi(stand_ins.record("hyprpicker", 0, "pid")), SIGKILL);
}

TEST_F(CaptureLock, ClipboardServerLeftRunningHoldsNoLock) {
  // Like wl-copy, which leaves a process serving the clipboard behind.
  stand_ins.add("wl-copy",
                R"(record_stdin; sleep 30 </dev/null >/dev/null 2>&1 & echo $! > "$pfx.server")");
  let_go();
  // Leaves a sleeping server behind for up to 30 seconds. Had it inherited the lock, the second
  // run would be refused; its output goes to the null device so that it holds none of the test's
  // streams.
  EXPECT_EQ(run({"region", "-o", out_dir}).status, 0);
  const RunResult second = run({"region", "-c"});
  EXPECT_EQ(second.status, 0) << second.err;
  for (int n = 0; n < stand_ins.count("wl-copy"); ++n)
    ::kill(std::stoi(stand_ins.record("wl-copy", n, "server")), SIGKILL);
}

TEST_F(CaptureLock, RunsUnguardedAndSilentWithoutARuntimeDirectory) {
  let_go();
  env["LUMENCROP_LOG"] = "trace";
  for (const char* dir : {"", "relative", "/nonexistent/runtime"}) {
    env["XDG_RUNTIME_DIR"] = dir;
    const RunResult result = run({"region", "-c"});
    EXPECT_EQ(result.status, 0) << dir;
    EXPECT_EQ(result.out, "DEBUG lumencrop::config: no config at " + home +
                              "/.config/lumencrop/config.toml, using defaults\n"
                              "DEBUG lumencrop::capture: geometry: 10,20 300x400\n"
                              "DEBUG lumencrop::capture: no runtime folder (XDG_RUNTIME_DIR): "
                              "the region is not remembered\n")
        << dir;
  }
  env.erase("XDG_RUNTIME_DIR");
  EXPECT_EQ(run({"region", "-c"}).status, 0);
  EXPECT_FALSE(path_exists(work + "/relative/lumencrop.lock"));
}

// The wait of --delay: where it falls in the run, what it does to the
// freeze, and that a termination signal cuts it short.
class Delay : public Capture {
 protected:
  // Puts a time stamp in front of the default bodies, so the programs answer as usual and the
  // tests can measure the gaps between them.
  void SetUp() override {
    Capture::SetUp();
    for (const char* name : {"slurp", "hyprctl", "grim"}) {
      stand_ins.add(name, std::string("record_time; ") + default_body(name));
    }
  }
  double time_of(const std::string& name, int n = 0) {
    const std::string text = stand_ins.record(name, n, "time");
    // A program that did not run has no record. It gives -1 here, while std::stod would throw on
    // the empty text.
    return text.empty() ? -1 : std::stod(text);
  }
  // Uses the system clock because the value is compared with times written by another process; a
  // steady clock has no starting point that both could share.
  static double now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
};

// Bounded on both sides: the wait happens once. The slack above it, for
// starting and answering programs on a loaded machine, stays well below a
// second wait.
TEST_F(Delay, WaitsAfterTheSelectionOrBeforeTheCompositorIsAsked) {
  // A correct wait lies between 1.0 and 1.8 seconds. Waiting twice would take at least 2.0, so the
  // upper bound catches it even with the slack.
  constexpr double DELAY = 1.0;
  constexpr double SLACK = 0.8;
  for (const char* mode : {"region", "output", "window"}) {
    const int n = stand_ins.count("grim");
    const int slurps = stand_ins.count("slurp");
    const RunResult result = run({mode, "-d", "1", "-c"});
    ASSERT_EQ(result.status, 0) << mode << result.err;
    // Nothing runs between slurp and grim but the wait (and in window mode a
    // monitors query).
    const double waited = time_of("grim", n) - time_of("slurp", slurps);
    EXPECT_GE(waited, DELAY) << mode;
    EXPECT_LT(waited, DELAY + SLACK) << mode;
  }
  for (const char* mode : {"active-window", "active-output", "all-outputs"}) {
    // The count before the run is the index of its first query. These modes select nothing, so the
    // wait must be over before that query, or the answer would describe the desktop as it was
    // before the delay.
    const int queries = stand_ins.count("hyprctl");
    const double started = now();
    const RunResult result = run({mode, "-d", "1", "-c"});
    ASSERT_EQ(result.status, 0) << mode << result.err;
    const double waited = time_of("hyprctl", queries) - started;
    EXPECT_GE(waited, DELAY) << mode;
    EXPECT_LT(waited, DELAY + SLACK) << mode;
  }
}

TEST_F(Delay, OverridesTheConfiguredFreezeAndSaysSo) {
  write_config("freeze = true\n");
  env["LUMENCROP_LOG"] = "info";
  // A delay of zero still counts as a delay, so the test sees the rule at work without spending
  // time on the wait.
  const RunResult result = run({"active-output", "-d", "0", "-o", out_dir});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            " INFO lumencrop::capture: freeze skipped: a delayed shot shows the live screen\n");
  // The two hyprctl calls are the active-output mode's own. A freeze would add hyprpicker at the
  // front and a layers query.
  EXPECT_EQ(stand_ins.order(), (Args{"hyprctl", "hyprctl", "grim", "wl-copy", "notify-send"}));
}

// Silent, so that the wait is all there is (no countdown).
TEST_F(Delay, TerminationSignalEndsTheWaitAtOnce) {
  RunningProgram waiting = start({"active-output", "-d", "600", "-s"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(waiting.pid, SIGTERM);
  EXPECT_EQ(finish(waiting).status, 128 + SIGTERM);
  EXPECT_TRUE(stand_ins.order().empty());

  RunningProgram selected = start({"region", "-d", "600", "-s"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (stand_ins.record("slurp", 0, "pid").empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const pid_t slurp = std::stoi("0" + stand_ins.record("slurp", 0, "pid"));
  while (!process_gone(slurp) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(selected.pid, SIGINT);
  EXPECT_EQ(finish(selected).status, 128 + SIGINT);
  EXPECT_EQ(stand_ins.order(), (Args{"slurp"}));
}

class Freeze : public Capture {
 protected:
  // Covers the first hyprpicker of a test, record 0. Without a record it gives -1, which is no
  // process id.
  pid_t hyprpicker_pid() {
    const std::string text = stand_ins.record("hyprpicker", 0, "pid");
    return text.empty() ? -1 : std::stoi(text);
  }
};

TEST_F(Freeze, HoldsFromBeforeSelectionUntilAfterTheNotification) {
  const RunResult result = run({"region", "-z", "-o", out_dir});
  EXPECT_EQ(result.status, 0) << result.err;
  // The hyprctl call between hyprpicker and slurp is the layers query: the selection begins after
  // the overlay has been looked for.
  EXPECT_EQ(stand_ins.order(),
            (Args{"hyprpicker", "hyprctl", "slurp", "grim", "wl-copy", "notify-send"}));
  EXPECT_EQ(stand_ins.call("hyprpicker").args, (Args{"-r", "-z"}));
  EXPECT_EQ(stand_ins.record("notify-send", 0, "freeze"), "frozen\n");
  // Checked once the run has returned, so hyprpicker must be ended by lumencrop and not left to
  // finish its sleep.
  EXPECT_TRUE(process_gone(hyprpicker_pid()));
}

// A hyprpicker that is a wrapper without exec: the picker it started holds
// the freeze, and must end with it.
TEST_F(Freeze, EndingTheFreezeEndsWhatHyprpickerStarted) {
  const ChildSubreaper subreaper;
  stand_ins.add("hyprpicker", R"(sleep 60 & echo $! > "$pfx.held"; wait)");
  const RunResult result = run({"region", "-z", "-o", out_dir});
  EXPECT_EQ(result.status, 0) << result.err;
  ASSERT_TRUE(stand_ins.wait_for_record("hyprpicker", 0, "held"));
  const pid_t held = std::stoi(stand_ins.record("hyprpicker", 0, "held"));
  const auto status = subreaper.reap(held, std::chrono::milliseconds(5000));
  ASSERT_TRUE(status.has_value()) << "hyprpicker's own child still holds the freeze";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
}

TEST_F(Freeze, NotificationWithoutAnswerIsAWarningAndTheFreezeEnds) {
  stand_ins.add("notify-send",
                R"(p=$(cat "$log/hyprpicker.0.pid") && kill -0 "$p" && echo frozen > "$pfx.freeze"
exec sleep 60)");
  env["LUMENCROP_LOG"] = "warn";
  const RunResult result = run({"region", "-z", "-o", out_dir});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, " WARN lumencrop::capture: notify-send: no answer within 3 s\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(stand_ins.record("notify-send", 0, "freeze"), "frozen\n");
  EXPECT_TRUE(process_gone(hyprpicker_pid()));
  // The silent notify-send must be ended as well. Its body uses exec, so the recorded pid is that
  // of the sleeping program.
  EXPECT_TRUE(process_gone(std::stoi(stand_ins.record("notify-send", 0, "pid"))));
}

// When each process began, in clock ticks since boot (field 22 of its
// stat record): the moment lumencrop started it, whenever the shell inside
// gets to run. Records "{own} {parent}" in $pfx.start.
constexpr const char* RECORD_START_TICKS =
    R"(tick() { sed 's/.*) //' "/proc/$1/stat" | cut -d' ' -f20; }; )"
    R"sh(echo "$(tick $$) $(tick $PPID)" > "$pfx.start")sh";

// Layers answers: hyprpicker's overlay on one of the two monitors, then on
// both.
constexpr const char* PICKER_ON_ONE = R"({
 "DP-1": {"levels": {"0": [], "1": [], "2": [], "3": [{"namespace": "hyprpicker"}]}},
 "HDMI-A-1": {"levels": {"0": [{"namespace": "wallpaper"}], "1": [], "2": [], "3": []}}})";
// Here both monitors list the overlay. The wallpaper on the second monitor stays in both answers,
// so a layer of another namespace must not be taken for hyprpicker's.
constexpr const char* PICKER_ON_BOTH = R"({
 "DP-1": {"levels": {"0": [], "1": [], "2": [], "3": [{"namespace": "hyprpicker"}]}},
 "HDMI-A-1": {"levels": {"0": [{"namespace": "wallpaper"}], "1": [], "2": [],
                         "3": [{"namespace": "hyprpicker"}]}}})";

// hyprpicker's overlay draws the compositor's focus to the monitor under the
// pointer (here: the answer changes once hyprpicker runs): the active
// monitor and window are the ones before the freeze.
TEST_F(Freeze, ActiveTargetIsTheOneFocusedBeforeTheFreeze) {
  stand_ins.add("hyprctl", R"(if [ -e "$log/hyprpicker.0.pid" ]; then
  case $2 in
    activeworkspace) echo '{"id":4}'; exit 0 ;;
    activewindow) echo '{"at":[3000,900],"size":[100,100]}'; exit 0 ;;
  esac
fi
[ "$2" = layers ] && wait_for_picker
f="$data/hyprctl.$2.json"; [ -f "$f" ] || exit 1; cat "$f")");
  stand_ins.set_data("hyprctl.activeworkspace.json", R"({"id":1,"name":"1"})");
  stand_ins.set_data("hyprctl.activewindow.json", R"({"at":[10,20],"size":[300,400]})");
  for (const auto& [mode, geometry] :
       {std::pair{"active-output", "0,0 1920x1080"}, std::pair{"active-window", "10,20 300x400"}}) {
    SCOPED_TRACE(mode);
    std::filesystem::remove_all(root / "log");
    std::filesystem::create_directories(root / "log");
    const RunResult result = run({mode, "-z", "-o", out_dir, "-f", "shot.png"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(stand_ins.call("grim").args, (Args{"-g", geometry, out_dir + "/shot.png"}));
    EXPECT_EQ(stand_ins.count("hyprpicker"), 1);
  }
}

class FreezeWait : public Freeze {
 protected:
  // slurp looks up hyprpicker's pid under its own call number, which works as long as each run
  // starts both programs. It notes "frozen" only if that process is still alive.
  void SetUp() override {
    Freeze::SetUp();
    stand_ins.add("slurp", std::string(RECORD_START_TICKS) + R"(
p=$(cat "$log/hyprpicker.$n.pid" 2>/dev/null) && kill -0 "$p" 2>/dev/null && echo frozen > "$pfx.freeze"
cat "$data/slurp.out")");
    stand_ins.add("hyprpicker", std::string(RECORD_START_TICKS) + "; exec sleep 60");
    stand_ins.set_data("layers.one", PICKER_ON_ONE);
    stand_ins.set_data("layers.both", PICKER_ON_BOTH);
  }

  // hyprctl answers `layers` from $data/layers.N (N its call number),
  // else from $data/layers.later; anything else as by default.
  void answer_layers(const std::string& first, const std::string& later) {
    // The call number counts each hyprctl call and not just the layers queries. With "first"
    // stored as answer 0, a test can add layers.1 and layers.2 to script the following answers.
    stand_ins.add("hyprctl", std::string(RECORD_START_TICKS) + R"(
if [ "$2" = layers ]; then
  wait_for_picker
  if [ -f "$data/layers.$n" ]; then cat "$data/layers.$n"; else cat "$data/layers.later"; fi
else )" + default_body("hyprctl") +
                                 "; fi");
    stand_ins.set_data("layers.0", first);
    stand_ins.set_data("layers.later", later);
  }

  long start_ticks(const std::string& name, int n) {
    std::istringstream fields(stand_ins.record(name, n, "start"));
    // If there is no record, reading from the empty stream fails and leaves -1 in place.
    long own = -1;
    fields >> own;
    return own;
  }
  // The gap between two starts in milliseconds, give or take a tick.
  long gap_ms(long from_ticks, long to_ticks) {
    // Multiplied before the division so that whole numbers lose little: at 100 ticks a second, 20
    // ticks are 20 * 1000 / 100 = 200 ms.
    return (to_ticks - from_ticks) * 1000 / ::sysconf(_SC_CLK_TCK);
  }
  // The length of one tick, 10 ms at 100 ticks a second. Start times are rounded to ticks, so
  // lower bounds are eased by this much.
  const long tick_ms = 1000 / ::sysconf(_SC_CLK_TCK);
};

// The selection starts as soon as the overlay is listed on every monitor:
// not after the first monitor's, and not a settle pause later.
TEST_F(FreezeWait, SelectionStartsOnceEveryMonitorListsTheOverlay) {
  // Queries 0 and 1 show the overlay on one monitor and query 2 shows it on both. The selection
  // must therefore follow the third query, no earlier and no later.
  answer_layers(PICKER_ON_ONE, PICKER_ON_ONE);
  stand_ins.set_data("layers.1", PICKER_ON_ONE);
  stand_ins.set_data("layers.2", PICKER_ON_BOTH);
  const RunResult result = run({"region", "-z", "-o", out_dir});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(stand_ins.order(), (Args{"hyprpicker", "hyprctl", "hyprctl", "hyprctl", "slurp", "grim",
                                     "wl-copy", "notify-send"}));
  for (int n = 0; n < 3; ++n) EXPECT_EQ(stand_ins.call("hyprctl", n).args, (Args{"-j", "layers"}));
  EXPECT_EQ(stand_ins.record("slurp", 0, "freeze"), "frozen\n");
  EXPECT_EQ(stand_ins.record("notify-send", 0, "freeze"), "frozen\n");
  // Well below the fixed pause that the answer replaces.
  EXPECT_LT(gap_ms(start_ticks("hyprctl", 2), start_ticks("slurp", 0)), 200 - tick_ms);
  EXPECT_TRUE(process_gone(hyprpicker_pid()));
}

// An overlay that never shows everywhere: the freeze is given up after
// freeze_timeout, hyprpicker ends before the selection starts, and the shot
// is taken on the live screen.
TEST_F(FreezeWait, OverlayNotShownInTimeEndsTheFreezeAndTheShotIsStillTaken) {
  // No answer ever lists the second monitor, so only the timeout can end this wait.
  answer_layers(PICKER_ON_ONE, PICKER_ON_ONE);
  write_config("freeze_timeout = 300\n");
  env["LUMENCROP_LOG"] = "warn";
  const RunResult result = run({"region", "-z", "-o", out_dir});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            " WARN lumencrop::capture: freeze: hyprpicker showed no layer within 300 ms\n");
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(process_gone(hyprpicker_pid()));
  // An empty record means that slurp found no living hyprpicker when it started, so the user
  // selects on the live screen.
  EXPECT_EQ(stand_ins.record("slurp", 0, "freeze"), "");
  EXPECT_EQ(stand_ins.record("notify-send", 0, "freeze"), "");
  // Looked at again, however slowly a loaded machine answers.
  const int queries = stand_ins.count("hyprctl");
  EXPECT_GE(queries, 2);
  const long waited = gap_ms(start_ticks("hyprpicker", 0), start_ticks("slurp", 0));
  // At 100 ticks a second the lower bound is 290 ms. The upper one is wide, to allow for a loaded
  // machine, and still shows that the wait ends.
  EXPECT_GE(waited, 300 - tick_ms);
  EXPECT_LT(waited, 3000);
  // Looked at again and again, 10 to 25 ms apart when a look is quick.
  EXPECT_LE(queries, 300 / 10 + 1);
  // The number of layers queries depends on the machine's speed, so only the last four programs
  // are compared. The size check before that keeps end() - 4 inside the list.
  const Args after{"slurp", "grim", "wl-copy", "notify-send"};
  const Args order = stand_ins.order();
  ASSERT_GE(order.size(), after.size());
  EXPECT_EQ(Args(order.end() - 4, order.end()), after);
  EXPECT_TRUE(std::filesystem::exists(dated_path_in(out_dir)));
}

TEST_F(FreezeWait, HyprpickerEndingWhileWaitedForEndsTheWaitAtOnce) {
  answer_layers(PICKER_ON_ONE, PICKER_ON_ONE);
  stand_ins.add("hyprpicker", "exit 3");
  // The longest timeout the configuration accepts. Ending within 10 seconds then proves that the
  // exit of hyprpicker was noticed and the timeout not waited for.
  write_config("freeze_timeout = 60000\n");
  env["LUMENCROP_LOG"] = "warn";
  const auto started = std::chrono::steady_clock::now();
  const RunResult result = run({"region", "-z", "-o", out_dir});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            " WARN lumencrop::capture: freeze: hyprpicker exited with exit status: 3\n");
  // Losing the freeze does not cost the shot: the selection and the notification still take place.
  EXPECT_EQ(stand_ins.count("slurp"), 1);
  EXPECT_EQ(stand_ins.count("notify-send"), 1);
}

// A compositor that does not answer the layers query, or answers it in
// another shape, gets the fixed settle pause; without hyprpicker the
// selection starts at once.
TEST_F(FreezeWait, WithoutTheLayersSignalTheSelectionWaitsAFixedPause) {
  env["LUMENCROP_LOG"] = "lumencrop::capture=debug";
  struct Case {
    const char* layers;  // nullptr: the query fails
    std::string log;
  };
  const std::vector<Case> cases = {
      {nullptr,
       "hyprctl layers: exit status: 1\n"
       "DEBUG lumencrop::capture: freeze: running/parsing hyprctl layers, pausing 200 ms instead"},
      {"[]", "freeze: the layers answer lists no monitor's layers, pausing 200 ms instead"}};
  int n = 0;
  for (const Case& c : cases) {
    if (c.layers) {
      answer_layers(c.layers, c.layers);
    } else {
      stand_ins.add("hyprctl", "exit 1");
    }
    const RunResult result = run({"region", "-z", "-o", out_dir});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, fmt::format("DEBUG lumencrop::capture: {}\n"
                                      "DEBUG lumencrop::capture: geometry: 10,20 300x400\n",
                                      c.log));
    EXPECT_EQ(stand_ins.count("hyprctl"), n + 1);
    EXPECT_EQ(stand_ins.record("slurp", n, "freeze"), "frozen\n");
    EXPECT_GE(gap_ms(start_ticks("hyprpicker", n), start_ticks("slurp", n)), 200 - tick_ms)
        << c.log;
    ++n;
  }

  // From lumencrop's own start to slurp's, for its run `slurp_run`.
  const auto selection_delay = [&](int slurp_run) {
    std::istringstream fields(stand_ins.record("slurp", slurp_run, "start"));
    long slurp = -1, lumencrop = -1;
    fields >> slurp >> lumencrop;
    EXPECT_GT(lumencrop, 0);
    return gap_ms(lumencrop, slurp);
  };
  std::filesystem::remove(bin + "/hyprpicker");
  ASSERT_EQ(run({"region", "-o", out_dir}).status, 0);
  const auto unfrozen = selection_delay(n);
  ASSERT_EQ(run({"region", "-z", "-o", out_dir}).status, 0);
  // Against the same run without a freeze on this machine (a slow build
  // takes longer than the pause just to start): the pause would add 200 ms.
  EXPECT_LT(selection_delay(n + 1), unfrozen + 150) << unfrozen << " ms without the freeze";
  EXPECT_EQ(stand_ins.count("hyprctl"), n);
}

TEST_F(Freeze, ConfigurationAloneFreezesEveryMode) {
  write_config("freeze = true\n");
  EXPECT_EQ(run({"active-output", "-o", out_dir}).status, 0);
  // What is active is asked before the freeze, whose overlay moves the focus.
  EXPECT_EQ(stand_ins.order(), (Args{"hyprctl", "hyprctl", "hyprpicker", "hyprctl", "grim",
                                     "wl-copy", "notify-send"}));
  EXPECT_TRUE(process_gone(hyprpicker_pid()));
}

TEST_F(Freeze, EndsOnEveryFailure) {
  // Makes the first run fail in the selection; the second, in a mode without slurp, fails in the
  // capture. The freeze has to end on both ways out.
  stand_ins.add("slurp", "exit 1");
  EXPECT_EQ(run({"region", "-z"}).err, "Error: selection cancelled\n");
  EXPECT_TRUE(process_gone(hyprpicker_pid()));

  stand_ins.add("grim", "exit 1");
  EXPECT_EQ(run({"active-output", "-z", "-o", out_dir}).err,
            "Error: grim exited with exit status: 1\n");
  EXPECT_EQ(stand_ins.count("hyprpicker"), 2);
  // The second run's hyprpicker has record 1. hyprpicker_pid() would return the first one again,
  // which is already gone.
  const std::string second = stand_ins.record("hyprpicker", 1, "pid");
  EXPECT_TRUE(process_gone(std::stoi(second)));
}

TEST_F(Freeze, MissingHyprpickerOnlyWarns) {
  std::filesystem::remove(bin + "/hyprpicker");
  env["LUMENCROP_LOG"] = "warn";
  const RunResult result = run({"region", "-z", "-o", out_dir});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, " WARN lumencrop::capture: freeze: hyprpicker not installed\n");
  // With no hyprpicker to start, the layers query is dropped too, and the run goes on like one
  // without -z.
  EXPECT_EQ(stand_ins.order(), (Args{"slurp", "grim", "wl-copy", "notify-send"}));
}

TEST_F(Freeze, UnstartableHyprpickerOnlyWarns) {
  // The file is found on PATH but cannot be executed. This gives a warning of its own, apart from
  // the one for a program that is not installed.
  write_file(bin + "/hyprpicker", "not a program", 0644);
  env["LUMENCROP_LOG"] = "warn";
  const RunResult result = run({"region", "-z", "-c"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, " WARN lumencrop::capture: freeze: spawning hyprpicker\n");
}

// A key binding's wrapper or a closed terminal ends lumencrop while the user
// is still selecting: the screen must not stay frozen.
TEST_F(Freeze, TerminationSignalsReleaseTheFreezeAndEndTheProcessAsTheSignalWould) {
  // Orphans come to the test: one that only the parent-death signal ended
  // stays a zombie and is not gone.
  const ChildSubreaper subreaper;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    // Each round starts one slurp and one hyprpicker, so the same number finds the records of
    // both.
    const int n = stand_ins.count("slurp");
    // exec keeps the selection under the recorded pid, so the check below looks at the sleeping
    // program itself and not at a shell around it.
    stand_ins.add("slurp", "exec sleep 60");
    RunningProgram program = start({"region", "-z"});
    // hyprpicker's shell may not have recorded itself yet when slurp has.
    ASSERT_TRUE(stand_ins.wait_until_started("slurp", n)) << signal;
    ASSERT_TRUE(stand_ins.wait_until_started("hyprpicker", n)) << signal;
    ::kill(program.pid, signal);
    const RunResult result = finish(program);
    // The expected values are 143 for SIGTERM, 130 for SIGINT and 129 for SIGHUP: after cleaning
    // up, lumencrop must still report the signal to its caller.
    EXPECT_EQ(result.status, 128 + signal);
    EXPECT_TRUE(process_gone(std::stoi(stand_ins.record("hyprpicker", n, "pid")))) << signal;
    EXPECT_TRUE(process_gone(std::stoi(stand_ins.record("slurp", n, "pid")))) << signal;
  }
}

}  // namespace
}  // namespace lumencrop::testing
