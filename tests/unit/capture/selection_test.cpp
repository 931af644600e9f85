// Selection helpers: the window box list offered to slurp and the clamp of
// a selected rectangle to the monitor layout.
#include "capture/selection.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "support/stand_in.h"

namespace lumencrop {
namespace {

// Two monitors: 3840x2160 at scale 1.5 (2560x1440 logical) and a rotated
// 1920x1080 one beside it (1080x1920 logical).
const char WORKED_EXAMPLE[] = R"([
  {"x": 0, "y": 0, "width": 3840, "height": 2160, "scale": 1.5, "transform": 0},
  {"x": 2560, "y": 0, "width": 1920, "height": 1080, "scale": 1, "transform": 1}
])";

TEST(WindowBoxListTest, OffersWindowsOnShownWorkspacesInTheCompositorsOrder) {
  const auto clients_of = [](const char* text) {
    return decode_clients(nlohmann::json::parse(text));
  };
  const std::vector<Monitor> monitors{{.active_workspace_id = 1}, {.active_workspace_id = 3}};
  struct Case {
    const char* clients;
    std::string boxes;
  };
  const std::vector<Case> cases{
      {R"([{"at": [10, 20], "size": [300, 400], "workspace": {"id": 3}},
           {"at": [0, 0], "size": [5, 5], "workspace": {"id": 2}},
           {"at": [-5, 7], "size": [1, 2], "workspace": {"id": 1}}])",
       "10,20 300x400\n-5,7 1x2"},
      // Missing coordinates count as 0; a window without a workspace id is
      // never shown.
      {R"([{"workspace": {"id": 1}}, {"at": [1, 1], "size": [1, 1]}])", "0,0 0x0"},
      {R"([{"at": [1, 1], "size": [1, 1], "workspace": {"id": 4}}])", ""},
      {"[]", ""},
      {"{}", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(window_box_list(monitors, clients_of(c.clients)), c.boxes) << c.clients;
  }
  // Without monitors no workspace is shown.
  EXPECT_EQ(window_box_list({}, clients_of(cases[0].clients)), "");
}

class ClampSelectionTest : public testing::StandInTest {
 protected:
  // A hyprctl that records each call and prints `answer`.
  void monitors_answer(const std::string& answer) {
    testing::write_text(dir() + "/answer", answer);
    stand_in("hyprctl", "echo \"$*\" >> \"$DIR/calls\"; cat \"$DIR/answer\"");
  }
};

TEST_F(ClampSelectionTest, QueriesMonitorsAndReturnsTheClampedRectangle) {
  monitors_answer(WORKED_EXAMPLE);
  EXPECT_EQ(clamp_selection("-100,1800 500x300\n"), (Geometry{0, 1800, 400, 120}));
  EXPECT_EQ(clamp_selection("+10,20 300x400"), (Geometry{10, 20, 300, 400}));
  EXPECT_EQ(recorded("calls"), "-j monitors\n-j monitors\n");
}

TEST_F(ClampSelectionTest, MalformedRectangleStartsNoQuery) {
  monitors_answer(WORKED_EXAMPLE);
  auto result = clamp_selection("10,20 300");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().chain(), std::vector<std::string>{"invalid wh"});
  EXPECT_FALSE(exists("calls"));
}

TEST_F(ClampSelectionTest, QueryAndShapeFailuresPassThrough) {
  monitors_answer(R"({"x": 0})");
  auto result = clamp_selection("0,0 1x1");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().chain(), std::vector<std::string>{"monitors not an array"});

  monitors_answer("");
  result = clamp_selection("0,0 1x1");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().chain(), std::vector<std::string>{"running/parsing hyprctl monitors"});
}

}  // namespace
}  // namespace lumencrop
