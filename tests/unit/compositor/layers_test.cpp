// The layers answer as typed values, and the every-monitor rule.
#include "compositor/layers.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace lumencrop {
namespace {

using Monitors = std::vector<MonitorLayers>;

// Shaped as the compositor answers: every level listed, most of them empty.
constexpr const char* TWO_MONITORS = R"({
 "Virtual-1": {"levels": {"0": [], "1": [], "2": [],
   "3": [{"address": "0x1", "x": 0, "y": 0, "w": 800, "h": 600, "namespace": "hyprpicker"},
         {"address": "0x2", "namespace": "selection"}]}},
 "HEADLESS-1": {"levels": {"0": [{"namespace": "wallpaper"}], "1": [], "2": [], "3": []}}})";

TEST(LayersTest, DecodesEveryLevelOfEveryMonitor) {
  const auto monitors = decode_layers(nlohmann::json::parse(TWO_MONITORS));
  ASSERT_TRUE(monitors);
  EXPECT_EQ(*monitors,
            (Monitors{{"HEADLESS-1", {"wallpaper"}}, {"Virtual-1", {"hyprpicker", "selection"}}}));
}

TEST(LayersTest, AnswersOfAnotherShapeOfferNoSignal) {
  for (const char* text :
       {"[]", "{}", "null", R"({"DP-1": []})", R"({"DP-1": {}})", R"({"DP-1": {"levels": []}})",
        R"({"DP-1": {"levels": {"0": {}}}})", R"({"DP-1": {"levels": {"0": [7]}}})",
        R"({"DP-1": {"levels": {"0": [{"address": "0x1"}]}}})",
        R"({"DP-1": {"levels": {"0": [{"namespace": 3}]}}})"}) {
    EXPECT_EQ(decode_layers(nlohmann::json::parse(text)), std::nullopt) << text;
  }
  // A monitor without layers is a monitor that shows nothing yet.
  EXPECT_EQ(decode_layers(nlohmann::json::parse(R"({"DP-1": {"levels": {}}})")),
            (Monitors{{"DP-1", {}}}));
}

TEST(LayersTest, ShownOnlyWhenEveryMonitorListsTheNamespace) {
  const Monitors one_of_two{{"DP-1", {"hyprpicker"}}, {"DP-2", {"selection"}}};
  EXPECT_FALSE(shown_on_every_monitor(one_of_two, "hyprpicker"));
  const Monitors both{{"DP-1", {"bar", "hyprpicker"}}, {"DP-2", {"hyprpicker"}}};
  EXPECT_TRUE(shown_on_every_monitor(both, "hyprpicker"));
  EXPECT_FALSE(shown_on_every_monitor(both, "hyprpick"));
}

}  // namespace
}  // namespace lumencrop
