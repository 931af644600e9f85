// Windows as typed values: one row per field and way of being wrong, the
// stableId rule, and the rectangle that names the first missing part.
#include "compositor/window.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace lumencrop {
namespace {

// The starting point of the rows below. Title, class, mapped and focus order are left at their
// defaults, so a row that expects this value also expects those fields untouched.
const Window FULL_WINDOW{
    .x = -50, .y = 100, .width = 400, .height = 300, .workspace_id = 4, .stable_id = "1800000a"};

// Changes a copy, so FULL_WINDOW stays the same for the other rows. The parameter is a plain
// function pointer, which a lambda converts to just when it captures nothing.
Window with(void (*change)(Window&)) {
  Window window = FULL_WINDOW;
  change(window);
  return window;
}

// `expected` is a whole Window, so a row checks both the field that went wrong and that its
// neighbours survived. `name` becomes part of the test's name and must be unique and made of
// letters and digits.
struct WindowCase {
  const char* name;
  const char* answer;
  Window expected;
};

class DecodeWindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(DecodeWindowTest, EachFieldHasOneRule) {
  EXPECT_EQ(decode_window(nlohmann::json::parse(GetParam().answer)), GetParam().expected);
}

// Relies on adjacent string literals being joined, so FIELDS must itself be a literal. It can't be
// empty, because the text before it ends in a comma that JSON doesn't allow before the closing
// brace.
#define WINDOW_WITH(FIELDS) \
  R"({"at": [-50, 100], "size": [400, 300], "workspace": {"id": 4}, )" FIELDS "}"

// A bad part costs its own field and no other: "at": [-50] keeps x and loses y, and -50.5 is
// dropped rather than rounded while y stays 100. A stableId is kept if it is a non-empty string of
// ASCII from "!" to "~", which leaves out spaces, line feeds and numbers.
INSTANTIATE_TEST_SUITE_P(
    Fields, DecodeWindowTest,
    ::testing::Values(
        WindowCase{"Valid", WINDOW_WITH(R"("stableId": "1800000a")"), FULL_WINDOW},
        WindowCase{"AtShort",
                   R"({"at": [-50], "size": [400, 300], "workspace": {"id": 4},
                       "stableId": "1800000a"})",
                   with([](Window& w) { w.y.reset(); })},
        WindowCase{"AtFractional",
                   R"({"at": [-50.5, 100], "size": [400, 300], "workspace": {"id": 4},
                       "stableId": "1800000a"})",
                   with([](Window& w) { w.x.reset(); })},
        WindowCase{"SizeNotAnArray",
                   R"({"at": [-50, 100], "size": {"0": 400}, "workspace": {"id": 4},
                       "stableId": "1800000a"})",
                   with([](Window& w) {
                     // An object with a key "0" is not read as an array, so both sizes go.
                     w.width.reset();
                     w.height.reset();
                   })},
        WindowCase{"SpecialWorkspaceWithoutId",
                   R"({"at": [-50, 100], "size": [400, 300], "workspace": {"name": "special"},
                       "stableId": "1800000a"})",
                   with([](Window& w) {
                     // The id and the name are decoded separately: a missing id doesn't discard
                     // the name.
                     w.workspace_id.reset();
                     w.workspace_name = "special";
                   })},
        WindowCase{"StableIdMissing", WINDOW_WITH(R"("title": "x")"), with([](Window& w) {
                     // The title is there because WINDOW_WITH needs at least one field.
                     w.stable_id.reset();
                     w.title = "x";
                   })},
        // What a menu shows, kept as the answer has it: cleaning it is the
        // menu's business.
        WindowCase{"NamesAndFocusOrder",
                   WINDOW_WITH(R"("stableId": "1800000a", "title": "a\u001b[2Jb",
                       "class": "foot", "mapped": false, "focusHistoryID": 3)"),
                   with([](Window& w) {
                     w.title = "a\x1b[2Jb";
                     w.class_name = "foot";
                     // Takes a JSON boolean; the 0 in the next row is not read as false and leaves
                     // the default.
                     w.mapped = false;
                     w.focus_history_id = 3;
                   })},
        WindowCase{"NamesOfTheWrongType",
                   WINDOW_WITH(R"("stableId": "1800000a", "title": 5, "class": null,
                       "mapped": 0, "focusHistoryID": "1")"),
                   FULL_WINDOW},
        WindowCase{"StableIdEmpty", WINDOW_WITH(R"("stableId": "")"),
                   with([](Window& w) { w.stable_id.reset(); })},
        WindowCase{"StableIdANumber", WINDOW_WITH(R"("stableId": 24)"),
                   with([](Window& w) { w.stable_id.reset(); })},
        WindowCase{"StableIdWithASpace", WINDOW_WITH(R"("stableId": "18 0a")"),
                   with([](Window& w) { w.stable_id.reset(); })},
        WindowCase{"StableIdWithALineFeed", WINDOW_WITH(R"("stableId": "a\n0,0 5x5 b")"),
                   with([](Window& w) { w.stable_id.reset(); })},
        WindowCase{"StableIdNotAscii", WINDOW_WITH(R"("stableId": "18\u00e9")"),
                   with([](Window& w) { w.stable_id.reset(); })},
        WindowCase{"StableIdPrintableEdges", WINDOW_WITH(R"("stableId": "!~")"),
                   with([](Window& w) { w.stable_id = "!~"; })},
        // What the compositor answers when no window has the focus.
        WindowCase{"NoFocusedWindow", "{}", Window{}},
        WindowCase{"NotAnObject", "[1, 2]", Window{}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeClientsTest, KeepsTheOrderAndListsNothingForAnyOtherAnswer) {
  // The 5 becomes an empty Window instead of being dropped, so positions in the list still match
  // the answer.
  EXPECT_EQ(decode_clients(nlohmann::json::parse(
                R"([{"at": [1, 2], "workspace": {"id": 3}}, 5, {"stableId": "b"}])")),
            (std::vector<Window>{{.x = 1, .y = 2, .workspace_id = 3}, {}, {.stable_id = "b"}}));
  // "\"[]\"" is a JSON string that merely looks like a list. A real empty list gives the same
  // result as a wrong shape.
  for (const char* text : {"{}", "null", "\"[]\"", "[]"}) {
    EXPECT_EQ(decode_clients(nlohmann::json::parse(text)), std::vector<Window>{}) << text;
  }
}

TEST(WindowRectangleTest, NamesTheFirstMissingPart) {
  EXPECT_EQ(window_rectangle(FULL_WINDOW), (Geometry{-50, 100, 400, 300}));
  // The parts are checked in the order x, y, width, height. The second case lacks both y and
  // height and must name at[1] alone.
  const std::vector<std::pair<Window, std::string>> cases{
      {Window{}, "missing at[0]"},
      {with([](Window& w) {
         w.y.reset();
         w.height.reset();
       }),
       "missing at[1]"},
      {with([](Window& w) { w.width.reset(); }), "missing size[0]"},
      {with([](Window& w) { w.height.reset(); }), "missing size[1]"},
  };
  for (const auto& [window, message] : cases) {
    auto rectangle = window_rectangle(window);
    ASSERT_FALSE(rectangle) << message;
    EXPECT_EQ(rectangle.error().chain(), std::vector<std::string>{message});
  }
}

}  // namespace
}  // namespace lumencrop
