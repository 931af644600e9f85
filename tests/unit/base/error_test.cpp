// The error report layout the user sees on standard error.
#include <cerrno>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/error.h"

namespace lumencrop {
namespace {

TEST(ErrorReport, WithoutCausesIsOneLine) {
  EXPECT_EQ(format_report(Error("selection cancelled")), "Error: selection cancelled\n");
}

TEST(ErrorReport, OneCauseIsIndentedByFourSpaces) {
  // Each context() wraps what is already there, so the last one added becomes the headline and the
  // OS error moves down to be its cause.
  const Error error = Error::os(ENOENT).context("spawning grim");
  EXPECT_EQ(format_report(error),
            "Error: spawning grim\n"
            "\n"
            "Caused by:\n"
            "    No such file or directory (os error 2)\n");
}

// With two or more causes, each number is right-aligned in five columns and followed by a colon
// and a space.
TEST(ErrorReport, SeveralCausesAreNumberedInFiveColumns) {
  const Error error = Error("inner").context("middle").context("outer");
  EXPECT_EQ(format_report(error),
            "Error: outer\n"
            "\n"
            "Caused by:\n"
            "    0: middle\n"
            "    1: inner\n");
}

TEST(ErrorReport, NumbersAboveNineStayRightAligned) {
  Error error("c11");
  // Counting down makes c0 the outermost message. The causes are then c1 to c11, numbered from 0,
  // which puts c10 at 9 and c11 at 10.
  for (int i = 10; i >= 0; --i) error = std::move(error).context(fmt::format("c{}", i));
  const std::string report = format_report(error);
  EXPECT_NE(report.find("\n    9: c10\n   10: c11\n"), std::string::npos) << report;
}

TEST(ErrorReport, LaterLinesOfACauseAreIndented) {
  EXPECT_EQ(format_report(Error("line one\nline two").context("parsing x")),
            "Error: parsing x\n\nCaused by:\n    line one\n    line two\n");
  // Continuation lines of a numbered cause get seven spaces, the width of "    1: ", while those
  // of the headline stay unindented.
  EXPECT_EQ(format_report(Error("a\nb").context("mid").context("top\nmore")),
            "Error: top\nmore\n\nCaused by:\n    0: mid\n    1: a\n       b\n");
}

// The blank line inside the cause gets no trailing spaces.
TEST(ErrorReport, EndsWithOneLineFeedWhenACauseEndsWithOne) {
  EXPECT_EQ(format_report(Error("first\n\nlast\n").context("parsing f")),
            "Error: parsing f\n\nCaused by:\n    first\n\n    last\n");
}

TEST(ErrorValue, ContextKeepsTheWholeChain) {
  const Error error = Error::os(EACCES).context("reading f").context("loading");
  EXPECT_EQ(error.message(), "loading");
  EXPECT_EQ(error.chain(),
            (std::vector<std::string>{"loading", "reading f", "Permission denied (os error 13)"}));
}

}  // namespace
}  // namespace lumencrop
