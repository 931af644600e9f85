// The monitors answer as typed values: one row per field and way of being
// wrong, each field's rule stated once.
#include "compositor/monitor.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace lumencrop {
namespace {

// Every field set, each to a value no default could produce.
constexpr const char* FULL = R"({"name": "DP-1", "x": -1920, "y": 40, "width": 3840,
  "height": 2160.5, "scale": 1.5, "transform": 3, "activeWorkspace": {"id": 4}})";
// Decodes monitors answers and compares whole Monitor values. Each field case changes one key of
// FULL, wraps the entry in an array and expects this value with a single field altered, so a fault
// that spilled into another field would show too. The remaining tests cover the array around the
// entries: its order, entries that are no objects, and answers that are no arrays.
const Monitor FULL_MONITOR{.name = "DP-1",
                           .x = -1920,
                           .y = 40,
                           .pixel_width = 3840.0,
                           .pixel_height = 2160.5,
                           .scale = 1.5,
                           .transform = 3,
                           .active_workspace_id = 4};

// A null pointer as value removes the key, while the text "null" stores a JSON null; both ways of
// lacking a value can be tested.
struct FieldCase {
  const char* name;
  const char* key;    // replaced in FULL
  const char* value;  // the replacement, or nullptr to drop the key
  Monitor expected;   // FULL_MONITOR with that field's rule applied
};

// Works on a copy, so FULL_MONITOR stays the same for every case. The plain function pointer
// accepts only lambdas that capture nothing.
Monitor with(void (*change)(Monitor&)) {
  Monitor monitor = FULL_MONITOR;
  change(monitor);
  return monitor;
}

class MonitorFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(MonitorFieldTest, EachFieldHasOneRule) {
  nlohmann::json entry = nlohmann::json::parse(FULL);
  if (GetParam().value == nullptr) {
    entry.erase(GetParam().key);
  } else {
    // The replacement is parsed as JSON, so a string value needs its own quotes: "\"40\"" is a
    // string and "40" would be a number.
    entry[GetParam().key] = nlohmann::json::parse(GetParam().value);
  }
  // decode_monitors rejects a bare object, and array() wraps the entry without leaving the braces
  // open to another reading.
  auto monitors = decode_monitors(nlohmann::json::array({entry}));
  ASSERT_TRUE(monitors) << monitors.error().message();
  EXPECT_EQ(*monitors, std::vector<Monitor>{GetParam().expected});
}

// Three kinds of rule appear. The integers x, y and transform fall back to 0, even for a whole
// float such as 10.0. The scale takes any number, 2 as well as 1.5, and otherwise becomes 1. The
// name, pixel sizes and workspace id have no default and become empty, so later code can tell a
// missing size from a size of zero.
INSTANTIATE_TEST_SUITE_P(
    Fields, MonitorFieldTest,
    ::testing::Values(
        FieldCase{"Valid", "x", "-1920", FULL_MONITOR},
        FieldCase{"NameMissing", "name", nullptr, with([](Monitor& m) { m.name.reset(); })},
        FieldCase{"NameNotAString", "name", "1", with([](Monitor& m) { m.name.reset(); })},
        FieldCase{"XMissing", "x", nullptr, with([](Monitor& m) { m.x = 0; })},
        FieldCase{"XFractional", "x", "10.0", with([](Monitor& m) { m.x = 0; })},
        FieldCase{"YBeyondInt64", "y", "9223372036854775808", with([](Monitor& m) { m.y = 0; })},
        FieldCase{"YAString", "y", "\"40\"", with([](Monitor& m) { m.y = 0; })},
        FieldCase{"WidthMissing", "width", nullptr,
                  with([](Monitor& m) { m.pixel_width.reset(); })},
        FieldCase{"WidthAString", "width", "\"3840\"",
                  with([](Monitor& m) { m.pixel_width.reset(); })},
        FieldCase{"HeightNull", "height", "null", with([](Monitor& m) { m.pixel_height.reset(); })},
        FieldCase{"ScaleMissing", "scale", nullptr, with([](Monitor& m) { m.scale = 1.0; })},
        FieldCase{"ScaleAnInteger", "scale", "2", with([](Monitor& m) { m.scale = 2.0; })},
        FieldCase{"ScaleAString", "scale", "\"2\"", with([](Monitor& m) { m.scale = 1.0; })},
        FieldCase{"TransformFractional", "transform", "1.0",
                  with([](Monitor& m) { m.transform = 0; })},
        FieldCase{"TransformMissing", "transform", nullptr,
                  with([](Monitor& m) { m.transform = 0; })},
        FieldCase{"WorkspaceWithoutId", "activeWorkspace", R"({"name": "4"})",
                  with([](Monitor& m) { m.active_workspace_id.reset(); })},
        FieldCase{"WorkspaceIdAString", "activeWorkspace", R"({"id": "4"})",
                  with([](Monitor& m) { m.active_workspace_id.reset(); })},
        FieldCase{"WorkspaceNotAnObject", "activeWorkspace", "4",
                  with([](Monitor& m) { m.active_workspace_id.reset(); })}),
    [](const auto& info) { return std::string(info.param.name); });

// Unusable entries keep their place instead of being dropped: five entries in, five monitors out,
// with the last still at index 4.
TEST(DecodeMonitorsTest, KeepsTheOrderAndTakesAnyOtherEntryForAnEmptyMonitor) {
  auto monitors = decode_monitors(nlohmann::json::parse(
      R"([{"name": "B", "x": 5}, 7, "A", null, {"name": "A", "width": 10}])"));
  ASSERT_TRUE(monitors) << monitors.error().message();
  // Fields not named here take Monitor's own defaults, which must therefore agree with the
  // decoder's fallbacks, such as a scale of 1.
  EXPECT_EQ(*monitors, (std::vector<Monitor>{
                           {.name = "B", .x = 5}, {}, {}, {}, {.name = "A", .pixel_width = 10.0}}));
  // An empty array decodes successfully; it is layout_bounds that refuses a layout without
  // monitors.
  auto empty = decode_monitors(nlohmann::json::array());
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_TRUE(empty->empty());
}

// An object with the key "0" is not taken for an array, however similar it looks.
TEST(DecodeMonitorsTest, AnswerOtherThanAnArrayFails) {
  for (const char* text : {"{}", "null", "\"[]\"", "3", R"({"0": {"name": "DP-1"}})"}) {
    auto monitors = decode_monitors(nlohmann::json::parse(text));
    ASSERT_FALSE(monitors) << text;
    EXPECT_EQ(monitors.error().chain(), std::vector<std::string>{"monitors not an array"});
  }
}

}  // namespace
}  // namespace lumencrop
