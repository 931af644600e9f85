// Rectangle texts: parsing with its exact messages, and the canonical form.
#include "compositor/geometry.h"

#include <gtest/gtest.h>

namespace lumencrop {
namespace {

// Drives parse_geometry over malformed and valid rectangle texts and format_geometry over plain
// values. Each malformed row pairs a text with the full error chain, outermost message first and
// the integer parser's reason after it. Valid texts are compared as Geometry values, and the
// formatter must give one fixed spelling.
struct Malformed {
  const char* text;
  std::vector<std::string> chain;
};

class MalformedGeometryTest : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedGeometryTest, NamesTheFirstWrongPart) {
  auto geometry = parse_geometry(GetParam().text);
  // The message dereferences geometry only when the assertion fails, which is exactly when it
  // holds a value.
  ASSERT_FALSE(geometry) << format_geometry(*geometry);
  EXPECT_EQ(geometry.error().chain(), GetParam().chain);
}

// Second entries of a chain. A lone sign counts as a bad digit; only a part with no characters is
// empty.
const char EMPTY[] = "cannot parse integer from empty string";
const char DIGIT[] = "invalid digit found in string";
const char LARGE[] = "number too large to fit in target type";
const char SMALL[] = "number too small to fit in target type";

// The text splits at the first space, then at the first comma and the first small x, and all
// separators are checked before any number. So "a,b 300X400" is an invalid wh although a is no
// number, and "10,20,30 40x50" leaves "20,30" as a bad y.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedGeometryTest,
    ::testing::Values(
        Malformed{"", {"invalid geometry"}}, Malformed{"10,20\t300x400", {"invalid geometry"}},
        Malformed{"10 20x30", {"invalid xy"}},
        Malformed{"10 20", {"invalid xy"}},  // separators before numbers
        Malformed{"a,b 300X400", {"invalid wh"}}, Malformed{"10,20,30 40x50", {"invalid y", DIGIT}},
        Malformed{"10,20 40x50x60", {"invalid h", DIGIT}},
        Malformed{"10, 20 30x40", {"invalid y", EMPTY}},
        Malformed{",20 30x40", {"invalid x", EMPTY}}, Malformed{"-,20 30x40", {"invalid x", DIGIT}},
        Malformed{"+,20 30x40", {"invalid x", DIGIT}},
        Malformed{"+-1,20 30x40", {"invalid x", DIGIT}},
        Malformed{"1_0,20 30x40", {"invalid x", DIGIT}},
        Malformed{"\xff,20 30x40", {"invalid x", DIGIT}},
        Malformed{"9223372036854775808,0 1x1", {"invalid x", LARGE}},
        Malformed{"-9223372036854775809,0 1x1", {"invalid x", SMALL}},
        Malformed{"0,0 99999999999999999999x1", {"invalid w", LARGE}},
        Malformed{"0,0 1x-99999999999999999999", {"invalid h", SMALL}},
        Malformed{"x,0 1x1", {"invalid x", DIGIT}},  // x before y, w, h
        Malformed{"0,y w x h", {"invalid y", DIGIT}}));

// Negative and zero sizes parse; the parser checks the form only.
TEST(ParseGeometryTest, ReadsSignsZerosExtremesAndTrimmedParts) {
  EXPECT_EQ(parse_geometry("10,20 300x400\n"), (Geometry{10, 20, 300, 400}));
  EXPECT_EQ(parse_geometry("+10,-20 -300x+400"), (Geometry{10, -20, -300, 400}));
  EXPECT_EQ(parse_geometry("007,0 0x00"), (Geometry{7, 0, 0, 0}));
  // INT64_MIN must be read without first forming its positive value, which does not fit.
  EXPECT_EQ(parse_geometry("-9223372036854775808,9223372036854775807 1x1"),
            (Geometry{INT64_MIN, INT64_MAX, 1, 1}));
  // Further spaces belong to the size part and are trimmed, as is
  // non-ASCII white space (U+3000, U+00A0).
  EXPECT_EQ(parse_geometry("\t1,2  3 x 4 "), (Geometry{1, 2, 3, 4}));
  EXPECT_EQ(parse_geometry("\u30001,\u00a02 3x4\u2028"), (Geometry{1, 2, 3, 4}));
}

// No plus signs, no padding, and negative sizes are written as they are.
TEST(FormatGeometryTest, IsCanonical) {
  EXPECT_EQ(format_geometry({10, 20, 300, 400}), "10,20 300x400");
  EXPECT_EQ(format_geometry({-5, 0, -360, 100}), "-5,0 -360x100");
  EXPECT_EQ(format_geometry({INT64_MIN, INT64_MAX, 0, 0}),
            "-9223372036854775808,9223372036854775807 0x0");
}

}  // namespace
}  // namespace lumencrop
