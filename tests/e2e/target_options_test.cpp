// Saying what to capture and how to store it on the command line or in the
// configuration: a window alone, a monitor by name, a region by numbers, and
// the image type. What grim, slurp and wl-copy are given, and what fails.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "support/lumencrop_fixture.h"

namespace lumencrop::testing {
namespace {

using Args = std::vector<std::string>;

// Two monitors side by side, the right one at scale 1.25 (2048x1152
// logical).
constexpr const char* MONITORS = R"([
 {"id":0,"name":"DP-1","x":0,"y":0,"width":1920,"height":1080,"scale":1.0,"transform":0,
  "activeWorkspace":{"id":1,"name":"1"}},
 {"id":1,"name":"HDMI-A-1","x":1920,"y":0,"width":2560,"height":1440,"scale":1.25,"transform":0,
  "activeWorkspace":{"id":4,"name":"4"}}])";
// Windows as Hyprland 0.54 and later list them; the second is on a hidden
// workspace and is not offered.
constexpr const char* CLIENTS = R"([
 {"at":[10,20],"size":[300,400],"workspace":{"id":1},"stableId":"18000000"},
 {"at":[5,5],"size":[10,10],"workspace":{"id":7},"stableId":"18000001"},
 {"at":[3000,900],"size":[1200,400],"workspace":{"id":4},"stableId":"1800000a"}])";
constexpr const char* ACTIVE_WINDOW = R"({"at":[-50,100],"size":[400,300],"stableId":"1800000a"})";
constexpr const char* USAGE_END =
    "\n\nUsage: lumencrop [OPTIONS] MODE\n\nFor more information, try '--help'.\n";

class TargetOptions : public LumencropTest {
 protected:
  void SetUp() override {
    stand_ins.add_defaults();
    stand_ins.set_data("hyprctl.monitors.json", MONITORS);
    stand_ins.set_data("hyprctl.clients.json", CLIENTS);
    stand_ins.set_data("hyprctl.activewindow.json", ACTIVE_WINDOW);
    stand_ins.set_data("hyprctl.activeworkspace.json", R"({"id":4,"name":"4"})");
    out_dir = root / "shots";
  }

  // grim's arguments with a dated destination in out_dir shown as
  // "DATED.ext" (checked to be a dated name with that extension).
  Args grim_args_shown(int n = 0) {
    Args args = stand_ins.call("grim", n).args;
    if (args.empty()) return args;
    std::string& last = args.back();
    static const std::regex dated(R"(\d{4}-\d\d-\d\d-\d{6}_lumencrop(-\d+)?\.(png|jpg|ppm))");
    std::smatch match;
    const std::string name = last.substr(std::min(last.size(), out_dir.size() + 1));
    if (last.rfind(out_dir + "/", 0) == 0 && std::regex_match(name, match, dated))
      last = "DATED." + match[2].str();
    return args;
  }

  std::string out_dir;
};

// Each option and key, alone and with the options that shape grim's
// command line: the programs started, grim's and wl-copy's arguments.
TEST_F(TargetOptions, EachChoiceReachesGrimAndTheClipboard) {
  struct Case {
    Args args;
    std::string config;
    Args order;
    Args grim;
    std::string mime = "image/png";
  };
  const Args saved{"grim", "wl-copy", "notify-send"};
  const auto then = [&](Args first) {
    first.insert(first.end(), saved.begin(), saved.end());
    return first;
  };
  const std::vector<Case> cases = {
      // The active window alone: no monitors query, no clamp to the layout.
      {{"active-window", "-w"}, "", then({"hyprctl"}), {"-T", "1800000a", "DATED.png"}},
      {{"active-window", "--window-only", "--cursor", "-t", "jpeg"},
       "png_level = 1\njpeg_quality = 70\n",
       then({"hyprctl"}),
       {"-c", "-t", "jpeg", "-q", "70", "-T", "1800000a", "DATED.jpg"},
       "image/jpeg"},
      {{"active-window"},
       "window_only = true\n",
       then({"hyprctl"}),
       {"-T", "1800000a", "DATED.png"}},
      // A delay turns the configured freeze off; the freeze from the
      // command line waits for its overlay first.
      {{"active-window", "-w", "-d", "0"},
       "freeze = true\npng_level = 2\n",
       then({"hyprctl"}),
       {"-l", "2", "-T", "1800000a", "DATED.png"}},
      {{"active-window", "-w", "-z"},
       "png_level = 2\n",
       then({"hyprctl", "hyprpicker", "hyprctl"}),
       {"-l", "2", "-T", "1800000a", "DATED.png"}},
      // The key means nothing where there is no window to choose.
      {{"active-output"},
       "window_only = true\n",
       then({"hyprctl", "hyprctl"}),
       {"-g", "1920,0 2048x1152", "DATED.png"}},
      {{"output", "-m", "HDMI-A-1"},
       "",
       then({"hyprctl"}),
       {"-g", "1920,0 2048x1152", "DATED.png"}},
      {{"output", "--monitor=DP-1", "-z"},
       "",
       then({"hyprpicker", "hyprctl", "hyprctl"}),
       {"-g", "0,0 1920x1080", "DATED.png"}},
      // Given as is: not cut back to the layout, as slurp's answer is not.
      {{"region", "-g", "-5,6 7x8"}, "", saved, {"-g", "-5,6 7x8", "DATED.png"}},
      {{"region", "--geometry", "10,20 30x40", "-t", "ppm"},
       "png_level = 1\n",
       saved,
       {"-t", "ppm", "-g", "10,20 30x40", "DATED.ppm"},
       "image/x-portable-pixmap"},
      // The type from the configuration, the command line's in its place.
      {{"region"},
       "image_type = \"jpeg\"\n",
       then({"slurp"}),
       {"-t", "jpeg", "-g", "10,20 300x400", "DATED.jpg"},
       "image/jpeg"},
      {{"region", "-t", "png"},
       "image_type = \"ppm\"\npng_level = 3\njpeg_quality = 5\n",
       then({"slurp"}),
       {"-l", "3", "-g", "10,20 300x400", "DATED.png"}},
      // A name given is used as given.
      {{"region", "-t", "jpeg", "-f", "shot.png"},
       "",
       then({"slurp"}),
       {"-t", "jpeg", "-g", "10,20 300x400", "OUT/shot.png"},
       "image/jpeg"},
  };
  int n = 0;
  for (const Case& c : cases) {
    write_config(c.config);
    std::filesystem::remove(stand_ins.log_dir() + "/calls");
    Args args = c.args;
    args.insert(args.end(), {"-o", out_dir});
    const RunResult result = run(args);
    const std::string shown = ::testing::PrintToString(c.args);
    ASSERT_EQ(result.status, 0) << shown << result.err;
    EXPECT_EQ(result.err, "") << shown;
    EXPECT_EQ(stand_ins.order(), c.order) << shown;
    Args grim = c.grim;
    if (grim.back().rfind("OUT/", 0) == 0) grim.back() = out_dir + grim.back().substr(3);
    EXPECT_EQ(grim_args_shown(n), grim) << shown;
    EXPECT_EQ(stand_ins.call("wl-copy", n).args, (Args{"--type", c.mime})) << shown;
    ++n;
  }
}

// The click chooses the window by its stableId, carried as the box's label.
TEST_F(TargetOptions, WindowClickedAloneTravelsAsTheLabelOfItsBox) {
  stand_ins.set_data("slurp.out", "1800000a\n");
  const RunResult result = run({"window", "-w", "-c"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(stand_ins.order(),
            (Args{"hyprctl", "hyprctl", "slurp", "grim", "wl-copy", "notify-send"}));
  EXPECT_EQ(stand_ins.call("slurp").args, (Args{"-r", "-f", "%l"}));
  EXPECT_EQ(stand_ins.call("slurp").input, "10,20 300x400 18000000\n3000,900 1200x400 1800000a");
  EXPECT_EQ(stand_ins.call("grim").args, (Args{"-T", "1800000a", "-"}));
}

TEST_F(TargetOptions, RawAndDelayWorkWithTheNewChoices) {
  const RunResult raw =
      run_through_pipes({"active-window", "-w", "--raw", "-t", "ppm"}, std::chrono::seconds(20))
          .result;
  EXPECT_EQ(raw.status, 0) << raw.err;
  EXPECT_EQ(raw.out, fake_png());
  EXPECT_EQ(stand_ins.call("grim").args, (Args{"-t", "ppm", "-T", "1800000a", "-"}));
  EXPECT_EQ(stand_ins.order(), (Args{"hyprctl", "grim"}));

  // Nothing to select: the wait comes before the compositor is asked, as in
  // the active modes.
  stand_ins.add("hyprctl", R"sh(echo "$(date +%s%N)" > "$pfx.ns"; )sh" + default_body("hyprctl"));
  const auto started = std::chrono::system_clock::now();
  const RunResult delayed = run({"output", "-m", "DP-1", "-d", "0.3", "-c"});
  EXPECT_EQ(delayed.status, 0) << delayed.err;
  const std::string asked = stand_ins.record("hyprctl", 1, "ns");
  ASSERT_FALSE(asked.empty());
  const long long asked_ns = std::stoll(asked);
  const auto waited = std::chrono::nanoseconds(asked_ns) - started.time_since_epoch();
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::milliseconds(3000));
}

TEST_F(TargetOptions, UsageErrorsNameTheOptionAndStartNothing) {
  const std::vector<std::pair<Args, std::string>> cases = {
      {{"region", "-w"}, "error: --window-only works only in the window and active-window modes"},
      {{"all-outputs", "-m", "DP-1"}, "error: --monitor works only in the output mode"},
      {{"window", "-g", "1,2 3x4"}, "error: --geometry works only in the region mode"},
      {{"region", "-g", "1,2 3x0"},
       "error: --geometry: invalid value '1,2 3x0' (expected \"X,Y WxH\" with a width and height "
       "of at least 1)"},
      {{"region", "-t", "gif"},
       "error: --type: invalid value 'gif' (possible values: png, jpeg, ppm)"},
  };
  for (const auto& [args, message] : cases) {
    const RunResult result = run(args);
    EXPECT_EQ(result.status, 2) << message;
    EXPECT_EQ(result.out, "") << message;
    EXPECT_EQ(result.err, message + USAGE_END);
  }
  EXPECT_EQ(stand_ins.order(), Args{});
}

TEST_F(TargetOptions, WhatTheCompositorOrGrimCannotDoEndsTheRun) {
  constexpr const char* NO_STABLE_ID =
      "Error: the window has no stableId (--window-only needs Hyprland 0.54 or later)\n";
  struct Case {
    Args args;
    std::function<void()> arrange;
    std::string err;
    Args order;
  };
  const std::vector<Case> cases = {
      {{"output", "-m", "DP-2"},
       [] {},
       "Error: no monitor named DP-2 (monitors: DP-1, HDMI-A-1)\n",
       {"hyprctl"}},
      // Hyprland before 0.54: nothing is started after the query.
      {{"active-window", "-w"},
       [&] { stand_ins.set_data("hyprctl.activewindow.json", R"({"at":[0,0],"size":[9,9]})"); },
       NO_STABLE_ID,
       {"hyprctl"}},
      {{"window", "-w"},
       [&] {
         stand_ins.set_data("hyprctl.clients.json",
                            R"([{"at":[1,2],"size":[3,4],"workspace":{"id":1},"stableId":""}])");
       },
       NO_STABLE_ID,
       {"hyprctl", "hyprctl"}},
      // An identifier that would not stay one word of slurp's list.
      {{"window", "-w"},
       [&] {
         stand_ins.set_data(
             "hyprctl.clients.json",
             R"([{"at":[1,2],"size":[3,4],"workspace":{"id":1},"stableId":"a\n0,0 5x5 b"}])");
       },
       NO_STABLE_ID,
       {"hyprctl", "hyprctl"}},
      // A grim without -T (before 1.5): its own words, then ours.
      {{"active-window", "-w"},
       [&] {
         stand_ins.set_data("hyprctl.activewindow.json", ACTIVE_WINDOW);
         stand_ins.add("grim", R"(echo "grim: invalid option -- 'T'" >&2; exit 1)");
       },
       "grim: invalid option -- 'T'\nError: grim exited with exit status: 1\n",
       {"hyprctl", "grim"}},
      // Last, as it replaces the monitors. A compositor's names are
      // outside text: shown, never obeyed.
      {{"output", "-m", "DP-2"},
       [&] {
         stand_ins.set_data("hyprctl.monitors.json",
                            R"([{"id":0,"name":"A\u001b]0;T\u0007\u001b[2J\u0000\nB\u009b","x":0,)"
                            R"("y":0,"width":9,"height":9,"scale":1.0,"transform":0}])");
       },
       "Error: no monitor named DP-2 (monitors: A\\x1b]0;T\\x07\\x1b[2J\\x00\\x0aB\\xc2\\x9b)\n",
       {"hyprctl"}},
  };
  for (const Case& c : cases) {
    c.arrange();
    std::filesystem::remove(stand_ins.log_dir() + "/calls");
    const RunResult result = run(c.args);
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(result.status, 1) << shown;
    EXPECT_EQ(result.err, c.err) << shown;
    EXPECT_EQ(stand_ins.order(), c.order) << shown;
  }
  // The dated name claimed for grim goes again.
  EXPECT_FALSE(std::filesystem::exists(out_dir)) << "nothing saved";
}

}  // namespace
}  // namespace lumencrop::testing
