// How decoding errors print the values they found.
#include "config/value_text.h"

#include <limits>

#include <gtest/gtest.h>

namespace lumencrop {
namespace {

// Checks the three functions that turn values into error text: one for floats, one for quoted
// strings and one that names a TOML value's kind and, for scalars other than dates and times, adds
// the value. Each test walks a table of inputs and exact outputs, and the last one takes its
// values from a parsed document.
TEST(FloatText, AlwaysReadsAsAFloat) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, const char*> cases[] = {
      {5000.0, "5000.0"}, {1.5, "1.5"},      {0.1, "0.1"},
      {-0.0, "-0.0"},     {1e100, "1e+100"}, {2.5e-8, "2.5e-08"},
      {inf, "inf"},       {-inf, "-inf"},    {std::numeric_limits<double>::quiet_NaN(), "nan"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(float_text(value), text) << text;
}

TEST(QuotedText, EscapesLikeADebugPrintedString) {
  // The NUL case gives its length because a plain literal would end at the NUL. The bell literal
  // is split because "de" would otherwise be read as more hex digits of \x07. U+0085 is a control
  // character and is escaped, while é and the check mark are printed as they are.
  const std::pair<std::string_view, const char*> cases[] = {
      {"5000", R"("5000")"},
      {"", R"("")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"a\tb\nc\rd", R"("a\tb\nc\rd")"},
      {std::string_view("nul\0", 4), R"("nul\0")"},
      {"bell\x07"
       "del\x7f",
       R"("bell\u{7}del\u{7f}")"},
      {"\xC2\x85", R"("\u{85}")"},
      {"caf\xC3\xA9 \xE2\x9C\x93", "\"caf\xC3\xA9 \xE2\x9C\x93\""},
      {"it's", R"("it's")"}};
  for (const auto& [text, quoted] : cases) EXPECT_EQ(quoted_text(text), quoted) << quoted;
}

TEST(DescribeTomlValue, NamesKindAndValue) {
  // The string's \t is a TOML escape, so the parsed value holds a real tab, which the description
  // escapes again.
  const toml::table doc = toml::parse(
      "b = false\ni = -7\nf = 5000.0\ns = \"x\\ty\"\na = [1]\nt = {}\n"
      "d = 1979-05-27\nh = 07:32:00\n");
  const std::pair<const char*, const char*> cases[] = {{"b", "boolean `false`"},
                                                       {"i", "integer `-7`"},
                                                       {"f", "floating point `5000.0`"},
                                                       {"s", R"(string "x\ty")"},
                                                       {"a", "sequence"},
                                                       {"t", "map"},
                                                       {"d", "map"},
                                                       {"h", "map"}};
  // get() returns null for an absent key, so every key in the table must also be in the document.
  for (const auto& [key, description] : cases)
    EXPECT_EQ(describe_toml_value(*doc.get(key)), description) << key;
}

}  // namespace
}  // namespace lumencrop
