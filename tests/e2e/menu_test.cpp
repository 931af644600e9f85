// Choosing the window or the monitor by name from a menu: what the menu is
// given (its lines and arguments), each way it can answer, and what grim
// captures for the choice.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/lumencrop_fixture.h"

namespace lumencrop::testing {
namespace {

using Args = std::vector<std::string>;

// DP-1 on the left; HDMI-A-1, scaled and 2048x1152 logical, has the focus.
constexpr const char* MONITORS = R"([
 {"id":0,"name":"DP-1","description":"BOE 0x0BCA","x":0,"y":0,"width":1920,"height":1080,
  "scale":1.0,"transform":0,"focused":false,"activeWorkspace":{"id":1,"name":"1"}},
 {"id":1,"name":"HDMI-A-1","description":"Dell Inc. U2720Q","x":1920,"y":0,"width":2560,
  "height":1440,"scale":1.25,"transform":0,"focused":true,"activeWorkspace":{"id":4,"name":"4"}}])";

// In the compositor's order, which is not the focus order. Workspaces 7 and
// the special one are shown on no monitor; one window is not mapped; two
// have the same title, class and workspace; titles hold control characters
// (BEL, ESC, a C1 CSI, a line feed) and one is too long for a menu.
const std::string LONG_TITLE(130, 'x');
std::string clients() {
  return R"([
 {"at":[10,20],"size":[300,400],"workspace":{"id":1,"name":"1"},"stableId":"18000000",
  "title":"Editor","class":"code","focusHistoryID":2,"mapped":true},
 {"at":[5,5],"size":[10,10],"workspace":{"id":7,"name":"7"},"stableId":"18000001",
  "title":"Hidden\u0007 chat","class":"chat","focusHistoryID":0},
 {"at":[3000,900],"size":[1200,400],"workspace":{"id":4,"name":"4"},"stableId":"1800000a",
  "title":"-rf \u001b[31mred\u009b\n","class":"foot","focusHistoryID":1},
 {"at":[0,0],"size":[5,5],"workspace":{"id":7,"name":"7"},"stableId":"1800000b",
  "title":"unmapped","class":"x","mapped":false,"focusHistoryID":3},
 {"at":[1,1],"size":[2,2],"workspace":{"id":1,"name":"1"},"stableId":"1800000c",
  "title":"Editor","class":"code","focusHistoryID":4},
 {"at":[100,100],"size":[50,50],"workspace":{"id":-98,"name":"special:scratch"},
  "stableId":"1800000d","title":"scratch","class":"term","focusHistoryID":6},
 {"at":[20,30],"size":[40,50],"workspace":{"id":4,"name":"4"},"stableId":"1800000e",
  "title":")" +
         LONG_TITLE + R"(","class":"browser","focusHistoryID":5}])";
}

const std::string LONG_LINE = std::string(120, 'x') + " — browser [4]";

// The menu's own stand-in: records its input and arguments, prints
// menu.out and ends with menu.status (0 unless set).
constexpr const char* MENU_BODY =
    R"sh(record_stdin; cat "$data/menu.out"; exit "$(cat "$data/menu.status" 2>/dev/null || echo 0)")sh";

class Menu : public LumencropTest {
 protected:
  void SetUp() override {
    stand_ins.add_defaults();
    stand_ins.set_data("hyprctl.monitors.json", MONITORS);
    stand_ins.set_data("hyprctl.clients.json", clients());
    stand_ins.add("fuzzel", MENU_BODY);
  }
  void answer(const std::string& line, int status = 0) {
    stand_ins.set_data("menu.out", line);
    stand_ins.set_data("menu.status", std::to_string(status));
  }
  void forget_calls() { std::filesystem::remove(stand_ins.log_dir() + "/calls"); }
};

TEST_F(Menu, OffersTheShownWindowsMostRecentlyFocusedFirstAndCapturesTheChoiceAsAClick) {
  answer("-rf [31mred — foot [4]\n");
  const RunResult result = run({"window", "--menu", "-c"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(stand_ins.call("fuzzel").args, (Args{"--dmenu", "--prompt", "Window"}));
  EXPECT_EQ(stand_ins.call("fuzzel").input,
            "-rf [31mred — foot [4]\n"
            "Editor — code [1]\n"
            "Editor — code [1] (2)\n" +
                LONG_LINE + "\n");
  // The window's box cut back to the layout, as the click on it gives.
  EXPECT_EQ(stand_ins.call("grim").args, (Args{"-g", "3000,900 968x252", "-"}));
  EXPECT_EQ(stand_ins.order(),
            (Args{"hyprctl", "hyprctl", "fuzzel", "hyprctl", "grim", "wl-copy", "notify-send"}));

  // The later of two windows of one line is the numbered one.
  answer("Editor — code [1] (2)");
  const RunResult second = run({"window", "--menu", "-c"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(stand_ins.call("grim", 1).args, (Args{"-g", "1,1 2x2", "-"}));
}

TEST_F(Menu, WindowOnlyOffersEveryMappedWindowOnAnyWorkspaceAndCapturesItAlone) {
  answer("Hidden chat — chat [7]\n");
  const RunResult result = run({"window", "--menu", "-w", "-c"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(stand_ins.call("fuzzel").input,
            "Hidden chat — chat [7]\n"
            "-rf [31mred — foot [4]\n"
            "Editor — code [1]\n"
            "Editor — code [1] (2)\n" +
                LONG_LINE +
                "\n"
                "scratch — term [special:scratch]\n");
  EXPECT_EQ(stand_ins.call("grim").args, (Args{"-T", "18000001", "-"}));
  // Captured by its id: no clamp, so no third query.
  EXPECT_EQ(stand_ins.order(),
            (Args{"hyprctl", "hyprctl", "fuzzel", "grim", "wl-copy", "notify-send"}));

  // Windows without a stableId cannot be captured alone: said before the
  // menu opens, as before slurp does.
  stand_ins.set_data("hyprctl.clients.json",
                     R"([{"at":[1,2],"size":[3,4],"workspace":{"id":1},"title":"t"}])");
  const RunResult old = run({"window", "--menu", "-w", "-c"});
  EXPECT_EQ(old.status, 1);
  EXPECT_EQ(old.err,
            "Error: the window has no stableId (--window-only needs Hyprland 0.54 or later)\n");
  EXPECT_EQ(stand_ins.count("fuzzel"), 1);
}

TEST_F(Menu, OffersTheMonitorsFocusedFirstAndCapturesTheChosenOne) {
  answer("DP-1 — 1920x1080 @1 [BOE 0x0BCA]\n");
  const RunResult result = run({"output", "--menu", "-p", "-o", root / "shots"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(stand_ins.call("fuzzel").args, (Args{"--dmenu", "--prompt", "Monitor"}));
  EXPECT_EQ(stand_ins.call("fuzzel").input,
            "HDMI-A-1 — 2560x1440 @1.25 [Dell Inc. U2720Q]\n"
            "DP-1 — 1920x1080 @1 [BOE 0x0BCA]\n");
  const Args grim = stand_ins.call("grim").args;
  ASSERT_EQ(grim.size(), 3u);
  EXPECT_EQ(Args(grim.begin(), grim.begin() + 2), (Args{"-g", "0,0 1920x1080"}));
  // Handed on as any shot is: saved, copied, announced, its path printed.
  EXPECT_EQ(result.out, grim[2] + "\n");
  EXPECT_EQ(stand_ins.order(), (Args{"hyprctl", "fuzzel", "grim", "wl-copy", "notify-send"}));

  answer("HDMI-A-1 — 2560x1440 @1.25 [Dell Inc. U2720Q]");
  const RunResult raw =
      run_through_pipes({"output", "--menu", "--raw"}, std::chrono::seconds(20)).result;
  ASSERT_EQ(raw.status, 0) << raw.err;
  EXPECT_EQ(raw.out, fake_png());
  EXPECT_EQ(stand_ins.call("grim", 1).args, (Args{"-g", "1920,0 2048x1152", "-"}));
}

// The first menu found on PATH in the order fuzzel, wofi, rofi, tofi,
// bemenu, each in its dmenu form with its prompt option; menu_command in
// place of all of them, as it is written.
TEST_F(Menu, EachUsualMenuGetsItsOwnArgumentsAndMenuCommandIsRunAsWritten) {
  std::filesystem::remove(bin + "/fuzzel");
  answer("Editor — code [1]\n");
  const std::vector<std::pair<std::string, Args>> menus = {
      {"bemenu", {"-p", "Window"}},
      {"tofi", {"--prompt-text", "Window"}},
      {"rofi", {"-dmenu", "-p", "Window"}},
      {"wofi", {"--dmenu", "--prompt", "Window"}},
      {"fuzzel", {"--dmenu", "--prompt", "Window"}},
  };
  // Each added in front of those already there.
  for (const auto& [menu, args] : menus) {
    stand_ins.add(menu, MENU_BODY);
    forget_calls();
    const RunResult result = run({"window", "--menu", "-c"});
    ASSERT_EQ(result.status, 0) << menu << result.err;
    EXPECT_EQ(stand_ins.call(menu).args, args) << menu;
    EXPECT_EQ(stand_ins.order(),
              (Args{"hyprctl", "hyprctl", menu, "hyprctl", "grim", "wl-copy", "notify-send"}))
        << menu;
  }

  write_config("menu_command = [\"picker\", \"-l\", \"5\", \"--prompt=Shot: \"]\n");
  stand_ins.add("picker", MENU_BODY);
  answer("DP-1 — 1920x1080 @1 [BOE 0x0BCA]\n");
  forget_calls();
  const RunResult result = run({"output", "--menu", "-c"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(stand_ins.call("picker").args, (Args{"-l", "5", "--prompt=Shot: "}));
  EXPECT_EQ(stand_ins.call("picker").input,
            "HDMI-A-1 — 2560x1440 @1.25 [Dell Inc. U2720Q]\n"
            "DP-1 — 1920x1080 @1 [BOE 0x0BCA]\n");
  EXPECT_EQ(stand_ins.order(), (Args{"hyprctl", "picker", "grim", "wl-copy", "notify-send"}));
}

TEST_F(Menu, AnAnswerThatIsNoChoiceEndsTheRunWithNothingCaptured) {
  struct Case {
    std::string out;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"", 0, "Error: selection cancelled\n"},
      {"\n", 0, "Error: selection cancelled\n"},
      // Escape: whatever it printed means nothing.
      {"Editor — code [1]\n", 1, "Error: selection cancelled\n"},
      {"Editor\n", 0, "Error: the menu answered something that is not one of its choices\n"},
      {"Editor — code [1] \n", 0,
       "Error: the menu answered something that is not one of its choices\n"},
  };
  for (const Case& c : cases) {
    answer(c.out, c.status);
    forget_calls();
    const RunResult result = run({"window", "--menu", "-c"});
    EXPECT_EQ(result.status, 1) << c.out;
    EXPECT_EQ(result.err, c.err) << c.out;
    EXPECT_EQ(stand_ins.order(), (Args{"hyprctl", "hyprctl", "fuzzel"})) << c.out;
  }
}

TEST_F(Menu, WithoutAMenuTheRunEndsBeforeAnythingStarts) {
  std::filesystem::remove(bin + "/fuzzel");
  for (const char* mode : {"window", "output"}) {
    const RunResult result = run({mode, "--menu", "-z"});
    EXPECT_EQ(result.status, 1) << mode;
    EXPECT_EQ(result.err,
              "Error: --menu needs a menu program: set menu_command or install fuzzel, wofi, "
              "rofi, tofi or bemenu\n")
        << mode;
  }
  write_config("menu_command = [\"nowhere\"]\n");
  const RunResult result = run({"window", "--menu"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: menu_command's program nowhere was not found on PATH\n");
  EXPECT_EQ(stand_ins.order(), Args{});
}

TEST_F(Menu, ElsewhereOrBesideANamedTargetItIsAUsageError) {
  const std::vector<std::pair<Args, std::string>> cases = {
      {{"region", "--menu"}, "error: --menu works only in the window and output modes"},
      {{"active-window", "--menu"}, "error: --menu works only in the window and output modes"},
      {{"output", "--menu", "-m", "DP-1"}, "error: --menu excludes --monitor"},
  };
  for (const auto& [args, message] : cases) {
    const RunResult result = run(args);
    EXPECT_EQ(result.status, 2) << message;
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')), message);
  }
  EXPECT_EQ(stand_ins.order(), Args{});
}

}  // namespace
}  // namespace lumencrop::testing
