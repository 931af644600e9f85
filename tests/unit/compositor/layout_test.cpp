// Monitor logical sizes and rectangles, the layout box and the rectangle
// clamp, on decoded monitors and plain values.
#include "compositor/layout.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace lumencrop {
namespace {

using Size = std::pair<std::int64_t, std::int64_t>;

// Two monitors: 3840x2160 at scale 1.5 (2560x1440 logical) and a rotated
// 1920x1080 one beside it (1080x1920 logical).
const char WORKED_EXAMPLE[] = R"([
  {"x": 0, "y": 0, "width": 3840, "height": 2160, "scale": 1.5, "transform": 0},
  {"x": 2560, "y": 0, "width": 1920, "height": 1080, "scale": 1, "transform": 1}
])";

// Takes monitors answers through decode_monitors to layout_bounds and monitor_rectangle, then
// checks the arithmetic on plain values as well. Sizes are in pixels until logical_size rotates
// and scales them; boxes hold left, top, right and bottom, while a Geometry holds a corner and a
// size. The two helpers return values, so they cannot use ASSERT: they record a failure and go on
// with an empty result.
std::vector<Monitor> monitors_of(const char* answer) {
  auto monitors = decode_monitors(nlohmann::json::parse(answer));
  EXPECT_TRUE(monitors) << monitors.error().message();
  return monitors.value_or(std::vector<Monitor>{});
}

LayoutBounds bounds_of(const char* answer) {
  auto bounds = layout_bounds(monitors_of(answer));
  EXPECT_TRUE(bounds) << bounds.error().message();
  return bounds.value_or(LayoutBounds{});
}

// 1365 / 2 = 682.5 becomes 683 and -1 / 2 = -0.5 becomes -1, away from zero on both sides. Odd
// transforms swap width and height.
TEST(LogicalSizeTest, RotatesScalesAndRoundsHalfAwayFromZero) {
  EXPECT_EQ(logical_size(3840, 2160, 1.5, 0), (Size{2560, 1440}));
  EXPECT_EQ(logical_size(1365, 767, 2, 0), (Size{683, 384}));
  EXPECT_EQ(logical_size(-1365, -1, 2, 0), (Size{-683, -1}));
  // The -1 matters: in C++ -1 % 2 is -1, so a check for a remainder of 1 would miss it.
  for (std::int64_t odd : {1, 3, 5, 7, -1}) {
    EXPECT_EQ(logical_size(1920, 1080, 1, odd), (Size{1080, 1920})) << odd;
  }
  for (std::int64_t even : {0, 2, 4, 6}) {
    EXPECT_EQ(logical_size(1920, 1080, 1, even), (Size{1920, 1080})) << even;
  }
}

// Dividing by a scale of 0 gives plus or minus infinity, or NaN for 0 / 0. Casting any of these to
// an integer is undefined, so they are mapped first.
TEST(LogicalSizeTest, SaturatesAndMapsNanToZero) {
  EXPECT_EQ(logical_size(1920, -1080, 0, 0), (Size{INT64_MAX, INT64_MIN}));
  EXPECT_EQ(logical_size(0, NAN, 0, 0), (Size{0, 0}));
  EXPECT_EQ(logical_size(1e300, -1e300, 1, 0), (Size{INT64_MAX, INT64_MIN}));
}

// The right edge is 2560 + 1080 = 3640, from the rotated monitor, and the bottom is the larger of
// 1440 and 1920.
TEST(LayoutBoundsTest, WorkedExampleBox) {
  EXPECT_EQ(bounds_of(WORKED_EXAMPLE), (LayoutBounds{0, 0, 3640, 1920}));
}

TEST(LayoutBoundsTest, AbsentKeysTakeTheirDefaults) {
  // No scale means 1; a fractional or huge x is no integer and counts as 0;
  // a non-object entry is a 0x0 monitor at 0,0.
  EXPECT_EQ(bounds_of(R"([{"x": 100, "y": 50, "width": 800, "height": 600}])"),
            (LayoutBounds{100, 50, 900, 650}));
  EXPECT_EQ(bounds_of(R"([{"x": 10.0, "y": 9223372036854775808, "width": 8, "height": 6}])"),
            (LayoutBounds{0, 0, 8, 6}));
  // The entry 5 still adds the point 0,0, which pulls the box's corner from 100,100 to the origin.
  EXPECT_EQ(bounds_of(R"([{"x": 100, "y": 100, "width": 10, "height": 10}, 5])"),
            (LayoutBounds{0, 0, 110, 110}));
  // The unusable width counts as 0 while the height is kept, and transform 4 is even, so the two
  // are not swapped.
  EXPECT_EQ(bounds_of(R"([{"x": 0, "y": 0, "width": "1920", "height": 1080, "transform": 4}])"),
            (LayoutBounds{0, 0, 0, 1080}));
}

TEST(LayoutBoundsTest, RejectsAnEmptyLayout) {
  auto empty = layout_bounds({});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().chain(), std::vector<std::string>{"no monitors"});
}

// Width is checked before height, so an entry lacking both reports the width.
TEST(MonitorRectangleTest, IsTheLogicalRectangleAndNeedsThePixelSize) {
  const auto monitors = monitors_of(WORKED_EXAMPLE);
  EXPECT_EQ(monitor_rectangle(monitors.at(0)), (Geometry{0, 0, 2560, 1440}));
  EXPECT_EQ(monitor_rectangle(monitors.at(1)), (Geometry{2560, 0, 1080, 1920}));
  // The layout box counts such a monitor as its corner; selecting it fails.
  for (const auto& [answer, message] : std::vector<std::pair<const char*, std::string>>{
           {R"([{"x": 1, "height": 1080}])", "missing width"},
           {R"([{"width": "1920", "height": 1080}])", "missing width"},
           {R"([{"width": 1920}])", "missing height"},
           {"[7]", "missing width"}}) {
    auto rectangle = monitor_rectangle(monitors_of(answer).at(0));
    ASSERT_FALSE(rectangle) << answer;
    EXPECT_EQ(rectangle.error().chain(), std::vector<std::string>{message});
  }
}

// Sizes are right minus left and bottom minus top: 1920 - (-1280) = 3200. From INT64_MIN to
// INT64_MAX the difference does not fit and stops at INT64_MAX.
TEST(BoundsGeometryTest, SpansTheBoxAndSaturates) {
  EXPECT_EQ(bounds_geometry(bounds_of(WORKED_EXAMPLE)), (Geometry{0, 0, 3640, 1920}));
  EXPECT_EQ(bounds_geometry(LayoutBounds{-1280, -200, 1920, 1080}),
            (Geometry{-1280, -200, 3200, 1280}));
  EXPECT_EQ(bounds_geometry(LayoutBounds{INT64_MIN, 0, INT64_MAX, 1}),
            (Geometry{INT64_MIN, 0, INT64_MAX, 1}));
}

// In the first case x moves from -100 to 0 and the width drops by 100 to 400; the height is cut to
// 1920 - 1800 = 120. A rectangle right of the box keeps its x and gets a negative width, 3640 -
// 4000 = -360, which marks it as lying outside.
TEST(ClampToBoundsTest, WorkedExampleRectangles) {
  const LayoutBounds bounds = bounds_of(WORKED_EXAMPLE);
  const std::vector<std::pair<Geometry, Geometry>> cases{
      {{-100, 1800, 500, 300}, {0, 1800, 400, 120}}, {{3500, -50, 400, 300}, {3500, 0, 140, 250}},
      {{-10, -10, 5000, 3000}, {0, 0, 3640, 1920}},  {{100, 100, 200, 200}, {100, 100, 200, 200}},
      {{4000, 0, 100, 100}, {4000, 0, -360, 100}},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(clamp_to_bounds(in, bounds), out) << format_geometry(in);
  }
}

TEST(ClampToBoundsTest, SaturatesAtTheLimits) {
  const LayoutBounds far_left{-20, -20, -10, -10};
  // The room left is -10 - INT64_MAX, below the smallest value, so it stops at INT64_MIN.
  EXPECT_EQ(clamp_to_bounds({INT64_MAX, INT64_MAX, 1, 1}, far_left),
            (Geometry{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN}));
  const LayoutBounds small{10, 10, 20, 20};
  // The order of the sums shows here. The shift INT64_MIN - 10 stops at INT64_MIN, and adding the
  // width 5 gives INT64_MIN + 5; subtracting 10 from the rectangle's end would give INT64_MIN
  // instead.
  EXPECT_EQ(clamp_to_bounds({INT64_MIN, INT64_MIN, 5, 5}, small),
            (Geometry{10, 10, INT64_MIN + 5, INT64_MIN + 5}));
}

TEST(ClampToBoundsTest, CutsARectangleWhoseEndLiesBeyondTheLargestValue) {
  // A monitor of saturated size reaches the largest value; a rectangle
  // starting just before it must still be cut to end there.
  const LayoutBounds huge{0, 0, INT64_MAX, INT64_MAX};
  // The room left is INT64_MAX - (INT64_MAX - 1) = 1 across and 2 down, whatever the overflowing
  // end would have been.
  EXPECT_EQ(clamp_to_bounds({INT64_MAX - 1, INT64_MAX - 2, 10, 10}, huge),
            (Geometry{INT64_MAX - 1, INT64_MAX - 2, 1, 2}));
  EXPECT_EQ(clamp_to_bounds({5, 5, INT64_MAX, INT64_MAX}, huge),
            (Geometry{5, 5, INT64_MAX - 5, INT64_MAX - 5}));
}

}  // namespace
}  // namespace lumencrop
