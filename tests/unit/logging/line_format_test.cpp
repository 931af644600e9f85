// Exact bytes of log lines, and the NO_COLOR rule.
#include "logging/line_format.h"

#include <gtest/gtest.h>

namespace lumencrop {
namespace {

// Whole lines from format_line are compared byte for byte, first plain and then coloured, followed
// by the rule by which colour_wanted reads NO_COLOR. A plain line is the padded level, a space,
// the target with its colon, a space, the message and a newline. Four-letter levels are padded on
// the left.
TEST(LoggingLineFormat, PlainLinePadsLevelToFiveCharacters) {
  EXPECT_EQ(format_line(Level::warn, "lumencrop::capture", "freeze: gone", false),
            " WARN lumencrop::capture: freeze: gone\n");
  EXPECT_EQ(format_line(Level::info, "t", "m", false), " INFO t: m\n");
  EXPECT_EQ(format_line(Level::debug, "t", "m", false), "DEBUG t: m\n");
  EXPECT_EQ(format_line(Level::trace, "t", "m", false), "TRACE t: m\n");
  EXPECT_EQ(format_line(Level::error, "t", "m", false), "ERROR t: m\n");
}

TEST(LoggingLineFormat, ColourWrapsLevelAndDimsTargetWithColon) {
  // The padding space sits inside the coloured part and the colon inside the dimmed one. Each part
  // ends with its own reset, so the message keeps the terminal's normal style.
  EXPECT_EQ(format_line(Level::warn, "lumencrop::capture", "freeze: gone", true),
            "\x1b[33m WARN\x1b[0m \x1b[2mlumencrop::capture:\x1b[0m freeze: gone\n");
  EXPECT_EQ(format_line(Level::error, "t", "m", true), "\x1b[31mERROR\x1b[0m \x1b[2mt:\x1b[0m m\n");
  EXPECT_EQ(format_line(Level::info, "t", "m", true), "\x1b[32m INFO\x1b[0m \x1b[2mt:\x1b[0m m\n");
  EXPECT_EQ(format_line(Level::debug, "t", "m", true), "\x1b[34mDEBUG\x1b[0m \x1b[2mt:\x1b[0m m\n");
  EXPECT_EQ(format_line(Level::trace, "t", "m", true), "\x1b[35mTRACE\x1b[0m \x1b[2mt:\x1b[0m m\n");
}

TEST(LoggingLineFormat, MessageBracesAreNotFormatted) {
  EXPECT_EQ(format_line(Level::debug, "t", "geometry: {}", false), "DEBUG t: geometry: {}\n");
}

TEST(LoggingLineFormat, NoColorDecidesColour) {
  struct Case {
    const char* value;  // nullptr: unset
    bool colour;
  };
  // Colour stays on for an unset or empty variable and for a byte that is not UTF-8. The other
  // values turn it off, even "false".
  const Case cases[] = {{nullptr, true}, {"", true},   {"\xff", true},
                        {"1", false},    {" ", false}, {"false", false}};
  for (const Case& c : cases) {
    Environment env;
    if (c.value) env.set("NO_COLOR", c.value);
    EXPECT_EQ(colour_wanted(env), c.colour) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace lumencrop
