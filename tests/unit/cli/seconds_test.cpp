// Decimal seconds as typed after --delay.
#include "cli/seconds.h"

#include <gtest/gtest.h>

namespace lumencrop {
namespace {

using namespace std::chrono_literals;

// Feeds typed text and a 600 s limit to parse_seconds, first decimals with their exact nanosecond
// value, then text that must give nullopt. Digits past the ninth decimal are cut, not rounded:
// 0.0000000019 is 1ns.
TEST(ParseSecondsTest, TakesPlainDecimalsUpToTheLimit) {
  const std::pair<const char*, std::chrono::nanoseconds> cases[] = {
      {"0", 0ns},        {"2", 2s},   {"0.25", 250ms},      {"1.5", 1500ms},       {"600", 600s},
      {"600.000", 600s}, {"007", 7s}, {"0.000000001", 1ns}, {"0.0000000019", 1ns},
  };
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(parse_seconds(text, 600s), value) << text;
  }
}

// The limit itself is allowed, so 600.000 passes above while 600.1 fails here.
TEST(ParseSecondsTest, RejectsEverythingElse) {
  for (const char* text : {"", "600.1", "601", "99999999999999999999999", "-1", "+1", "1.", ".5",
                           "1e2", "0x10", " 1", "1 ", "1,5", "nan", "inf", "1.2.3", "1s"}) {
    EXPECT_EQ(parse_seconds(text, 600s), std::nullopt) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace lumencrop
