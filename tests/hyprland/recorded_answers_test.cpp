// The program on what the real Hyprland 0.57 answered, byte for byte
// (tests/fixtures/hyprland/, recorded by `testbed.py record`): Virtual-1
// 800x600 at 0,0; HEADLESS-1 800x600 at scale 2 rotated by 90 degrees at
// 800,0 (300x400 logical); a floating window, a fullscreen one, a group of
// two (one of them not visible) and a window on a special workspace that
// is not shown.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "capture/selection.h"
#include "compositor/layout.h"
#include "compositor/monitor.h"
#include "compositor/window.h"
#include "support/lumencrop_fixture.h"

namespace lumencrop::testing {
namespace {

using Args = std::vector<std::string>;

std::string recorded(const std::string& name) {
  const std::string bytes =
      read_file_or_empty(std::string(LUMENCROP_SOURCE_DIR) + "/tests/fixtures/hyprland/" + name);
  EXPECT_FALSE(bytes.empty()) << "no recorded answer " << name;
  return bytes;
}

// The windows on workspaces 1 and 2, in the compositor's order.
const std::string WINDOW_BOXES = "100,100 400x300\n800,0 300x400\n0,21 800x579\n0,21 800x579";

nlohmann::json recorded_json(const std::string& name) {
  return nlohmann::json::parse(recorded(name));
}

std::vector<Monitor> recorded_monitors() {
  auto monitors = decode_monitors(recorded_json("monitors.json"));
  EXPECT_TRUE(monitors) << monitors.error().message();
  return monitors.value_or(std::vector<Monitor>{});
}

TEST(RecordedAnswers, LayoutOfAScaledAndRotatedOutput) {
  auto bounds = layout_bounds(recorded_monitors());
  ASSERT_TRUE(bounds) << bounds.error().message();
  EXPECT_EQ(*bounds, (LayoutBounds{0, 0, 1100, 600}));
}

// Special workspaces carry no "id" in 0.57's answers; a window on one that
// is not shown is not offered. Both members of a group are offered: they
// share one rectangle.
TEST(RecordedAnswers, WindowsOfShownWorkspacesAreOffered) {
  EXPECT_EQ(window_box_list(recorded_monitors(), decode_clients(recorded_json("clients.json"))),
            WINDOW_BOXES);
}

class RecordedRuns : public LumencropTest {
 protected:
  void SetUp() override {
    stand_ins.add_defaults();
    for (const char* query : {"monitors", "clients", "activewindow", "activeworkspace"}) {
      stand_ins.set_data(std::string("hyprctl.") + query + ".json",
                         recorded(std::string(query) + ".json"));
    }
  }

  std::string captured() {
    EXPECT_EQ(stand_ins.count("grim"), 1);
    return stand_ins.count("grim") == 1 ? stand_ins.call("grim").args.at(1) : "";
  }
};

TEST_F(RecordedRuns, WindowModeOffersTheBoxesAndCapturesThePick) {
  stand_ins.set_data("slurp.out", "800,0 300x400\n");
  const RunResult result = run({"window", "-o", root / "shots"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(stand_ins.call("slurp").input, WINDOW_BOXES);
  EXPECT_EQ(captured(), "800,0 300x400");
}

TEST_F(RecordedRuns, ActiveWindowIsTheFocusedFloatingWindow) {
  const RunResult result = run({"active-window", "-o", root / "shots"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(captured(), "100,100 400x300");
}

TEST_F(RecordedRuns, ActiveOutputFollowsTheFocusedWorkspace) {
  struct Case {
    const char* workspace;  // the activeworkspace answer
    const char* monitors;   // the monitors answer at that moment
    const char* geometry;
  };
  for (const Case& c : {Case{"activeworkspace.json", "monitors.json", "0,0 800x600"},
                        Case{"activeworkspace-empty.json", "monitors-empty.json", "0,0 800x600"}}) {
    SCOPED_TRACE(c.workspace);
    stand_ins.set_data("hyprctl.activeworkspace.json", recorded(c.workspace));
    stand_ins.set_data("hyprctl.monitors.json", recorded(c.monitors));
    const RunResult result = run({"active-output", "-c"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(stand_ins.call("grim", stand_ins.count("grim") - 1).args.at(1), c.geometry);
  }
}

// The rotated, scaled output's workspace (2): its logical size is its
// pixel size turned and halved.
TEST_F(RecordedRuns, ActiveOutputOnTheRotatedScaledOutput) {
  stand_ins.set_data("hyprctl.activeworkspace.json", R"({"id": 2})");
  const RunResult result = run({"active-output", "-c"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(captured(), "800,0 300x400");
}

TEST_F(RecordedRuns, NoFocusedWindowIsReported) {
  stand_ins.set_data("hyprctl.activewindow.json", recorded("activewindow-none.json"));
  const RunResult result = run({"active-window", "-o", root / "shots"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: missing at[0]\n");
  EXPECT_EQ(stand_ins.count("grim"), 0);
}

}  // namespace
}  // namespace lumencrop::testing
