// Strict decoding and the integer and number reading rules.
#include "compositor/json_values.h"

#include <gtest/gtest.h>

namespace lumencrop {
namespace {

// Covers the path from text to typed value: decode_json turns strict JSON text into a tree,
// json_at walks it by keys and indexes, and the integer and number readers take a value only if
// its JSON kind fits. Wrong input gives nullopt or a null pointer at every stage. Inputs and
// expected trees come from the library's own parser through this helper, so they do not depend on
// decode_json.
nlohmann::json parse(const char* text) {
  return nlohmann::json::parse(text);
}

TEST(ReadIntegerTest, OnlyIntegersInTheSignedRangeCount) {
  EXPECT_EQ(read_integer(parse("10")), 10);
  EXPECT_EQ(read_integer(parse("-10")), -10);
  EXPECT_EQ(read_integer(parse("9223372036854775807")), INT64_MAX);
  EXPECT_EQ(read_integer(parse("-9223372036854775808")), INT64_MIN);
  // The library keeps this as an unsigned value; a plain conversion would turn 2^63 into a
  // negative number.
  EXPECT_EQ(read_integer(parse("9223372036854775808")), std::nullopt);
  EXPECT_EQ(read_integer(parse("18446744073709551615")), std::nullopt);
  // Whole in value, but written with a fraction or an exponent, which makes it a float to the
  // parser.
  EXPECT_EQ(read_integer(parse("10.0")), std::nullopt);
  EXPECT_EQ(read_integer(parse("1e2")), std::nullopt);
  EXPECT_EQ(read_integer(parse("\"10\"")), std::nullopt);
  EXPECT_EQ(read_integer(parse("null")), std::nullopt);
  EXPECT_EQ(read_integer(parse("true")), std::nullopt);
}

TEST(ReadNumberTest, AnyNumberIsADouble) {
  EXPECT_EQ(read_number(parse("10")), 10.0);
  EXPECT_EQ(read_number(parse("1.5")), 1.5);
  // Too large for read_integer, yet accepted here: the double nearest to 2^64 - 1 is 2^64, on both
  // sides of the comparison.
  EXPECT_EQ(read_number(parse("18446744073709551615")), 18446744073709551615.0);
  EXPECT_EQ(read_number(parse("-3")), -3.0);
  EXPECT_EQ(read_number(parse("\"1.5\"")), std::nullopt);
  EXPECT_EQ(read_number(parse("[1]")), std::nullopt);
}

TEST(JsonAtTest, FollowsKeysAndIndexesAndIsAbsentAtAnyWrongStep) {
  const auto value = parse(R"({"activeWorkspace": {"id": 4}, "at": [12, 34], "s": "x"})");
  EXPECT_EQ(integer_at(value, {"activeWorkspace", "id"}), 4);
  EXPECT_EQ(integer_at(value, {"at", 1}), 34);
  EXPECT_EQ(number_at(value, {"at", 0}), 12.0);
  EXPECT_EQ(json_at(value, {"at", 2}), nullptr);
  // Indexes do not count from the end, and a string such as "0" is a key, never an index.
  EXPECT_EQ(json_at(value, {"at", -1}), nullptr);
  EXPECT_EQ(json_at(value, {"at", "0"}), nullptr);
  EXPECT_EQ(json_at(value, {"s", "id"}), nullptr);
  EXPECT_EQ(json_at(value, {"s", 0}), nullptr);
  EXPECT_EQ(json_at(value, {"missing", "id"}), nullptr);
  EXPECT_EQ(json_at(parse("[1]"), {"x"}), nullptr);
  // An empty path gives the address of the value passed in, so the result points into the caller's
  // tree and lives no longer than that.
  EXPECT_EQ(json_at(value, {}), &value);
}

TEST(DecodeJsonTest, AcceptsOneValueWithJsonWhitespaceOnly) {
  EXPECT_EQ(decode_json(" \t\r\n[1, 2]\n"), parse("[1, 2]"));
  EXPECT_EQ(decode_json("{}"), parse("{}"));
  EXPECT_EQ(decode_json(""), std::nullopt);
  EXPECT_EQ(decode_json("  \n"), std::nullopt);
  EXPECT_EQ(decode_json("[] []"), std::nullopt);
  EXPECT_EQ(decode_json("[]x"), std::nullopt);
  // The library's parser skips a byte order mark by itself, so decode_json has to refuse it
  // separately.
  EXPECT_EQ(decode_json("\xEF\xBB\xBF[]"), std::nullopt);
  EXPECT_EQ(decode_json("\v[]"), std::nullopt);
  EXPECT_EQ(decode_json("[1,]"), std::nullopt);
  EXPECT_EQ(decode_json("/* c */ []"), std::nullopt);
  // The parser would stop at a NUL byte and ignore the rest.
  EXPECT_EQ(decode_json(std::string_view("[]\0garbage", 10)), std::nullopt);
  // The explicit length keeps the NUL in the view; built from the bare literal it would end after
  // the 0.
  EXPECT_EQ(decode_json(std::string_view("0\0", 2)), std::nullopt);
}

// The limit is inclusive: 64 levels pass and 65 fail. The last case holds 100 brackets, an escaped
// quote and a brace within one string, so a depth count must follow strings and their escapes.
TEST(DecodeJsonTest, RefusesNestingBeyondSixtyFourLevels) {
  // A hostile answer of nothing but "[" must not become a tree of millions.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(decode_json(nested(64)).has_value());
  EXPECT_EQ(decode_json(nested(65)), std::nullopt);
  EXPECT_EQ(decode_json(std::string(1000000, '[')), std::nullopt);
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(decode_json("[\"" + std::string(100, '[') + "\\\"{\"]").has_value());
}

// Both values equal ten, but the kind written in the text survives decoding and decides whether
// integer_at accepts it.
TEST(DecodeJsonTest, KeepsIntegersApartFromFloats) {
  const auto value = decode_json(R"({"x": 10, "y": 10.0})");
  ASSERT_TRUE(value);
  EXPECT_EQ(integer_at(*value, {"x"}), 10);
  EXPECT_EQ(integer_at(*value, {"y"}), std::nullopt);
}

}  // namespace
}  // namespace lumencrop
