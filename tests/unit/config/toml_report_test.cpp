// Layout of the positioned TOML error report.
#include "config/toml_report.h"

#include <gtest/gtest.h>

namespace lumencrop {
namespace {

// Checks the text toml_report builds from a document and an error: a heading with line and column,
// a gutter, the source line, a row of carets and the message. Each test compares the whole string,
// so every space and newline counts. at() builds the errors that have a position and leaves their
// key path empty; the last test writes out errors with no span.
TomlError at(std::size_t line, std::size_t column, std::size_t end_line, std::size_t end_column,
             std::string message = "bad") {
  return {std::move(message), SourceSpan{{line, column}, {end_line, end_column}}, {}};
}

TEST(TomlReport, PointsAtTheSpanOnItsLine) {
  // The end column is exclusive: columns 10 to 14 give four carets, one under each digit of 1234.
  EXPECT_EQ(toml_report("a = 1\nfreeze = 1234\n", at(2, 10, 2, 14, "invalid")),
            "TOML parse error at line 2, column 10\n"
            "  |\n"
            "2 | freeze = 1234\n"
            "  |          ^^^^\n"
            "invalid\n");
}

TEST(TomlReport, GutterGrowsWithTheLineNumber) {
  // Ninety-nine filler lines put the faulty line at 100. Its three digits widen the gutter of the
  // unnumbered rows to match.
  std::string document;
  for (int i = 1; i < 100; ++i) document += "# filler\n";
  document += "x = \n";
  EXPECT_EQ(toml_report(document, at(100, 5, 100, 5)),
            "TOML parse error at line 100, column 5\n"
            "    |\n"
            "100 | x = \n"
            "    |     ^\n"
            "bad\n");
}

TEST(TomlReport, ColumnsCountCharactersAndCaretsCountBytes) {
  // "héé" spans three characters but five bytes.
  EXPECT_EQ(toml_report("k = \"h\xC3\xA9\xC3\xA9\" \xC3\xA9 x\n", at(1, 11, 1, 12)),
            "TOML parse error at line 1, column 11\n"
            "  |\n"
            "1 | k = \"h\xC3\xA9\xC3\xA9\" \xC3\xA9 x\n"
            "  |           ^^\n"
            "bad\n");
  // The quoted text runs from column 5 to 10, five characters, but each é takes two bytes, so
  // seven carets are drawn.
  EXPECT_EQ(toml_report("k = \"h\xC3\xA9\xC3\xA9\"\n", at(1, 5, 1, 10)),
            "TOML parse error at line 1, column 5\n"
            "  |\n"
            "1 | k = \"h\xC3\xA9\xC3\xA9\"\n"
            "  |     ^^^^^^^\n"
            "bad\n");
}

TEST(TomlReport, CaretsStopAtTheEndOfTheLine) {
  // Both spans start at column 5 of a seven-character line, so the carets cover "[1," and no more.
  const std::string expected_lines =
      "  |\n"
      "1 | k = [1,\n"
      "  |     ^^^\n"
      "bad\n";
  // A span running onto later lines.
  EXPECT_EQ(toml_report("k = [1,\n 2]\n", at(1, 5, 2, 3)),
            "TOML parse error at line 1, column 5\n" + expected_lines);
  // A span whose end lies past the line on the same line.
  EXPECT_EQ(toml_report("k = [1,\n 2]\n", at(1, 5, 1, 40)),
            "TOML parse error at line 1, column 5\n" + expected_lines);
}

TEST(TomlReport, AtLeastOneCaretPastTheEndOfTheLine) {
  // The carriage return is not printed with the line, and column 8 lies just past its seven
  // characters.
  EXPECT_EQ(toml_report("k = tru\r\nx = 1\n", at(1, 8, 1, 8)),
            "TOML parse error at line 1, column 8\n"
            "  |\n"
            "1 | k = tru\n"
            "  |        ^\n"
            "bad\n");
  // The last line of a text without a final newline, and a line past the end.
  EXPECT_EQ(toml_report("k = ", at(1, 5, 1, 5)),
            "TOML parse error at line 1, column 5\n  |\n1 | k = \n  |     ^\nbad\n");
  EXPECT_EQ(toml_report("k = 1\n", at(2, 1, 2, 1)),
            "TOML parse error at line 2, column 1\n  |\n2 | \n  | ^\nbad\n");
}

TEST(TomlReport, WithoutAPositionPrintsMessageAndKeyPath) {
  // With no span there is no heading, gutter or source line. An empty key path also leaves out the
  // "in" line.
  EXPECT_EQ(toml_report("", TomlError{"missing field", std::nullopt, {}}), "missing field\n");
  EXPECT_EQ(toml_report("", TomlError{"invalid type", std::nullopt, {"a", "b"}}),
            "invalid type\nin `a.b`\n");
}

}  // namespace
}  // namespace lumencrop
