// The date-format check and the dated file name.
#include "save_file/file_name.h"

#include <gtest/gtest.h>

namespace lumencrop {
namespace {

// 9 March 2024, 14:25:01, a Saturday.
std::tm example_time() {
  // The braces zero every field, so those not set below, such as tm_isdst, stay 0.
  std::tm time{};
  time.tm_year = 2024 - 1900;
  // Months count from 0, so 2 is March.
  time.tm_mon = 2;
  time.tm_mday = 9;
  time.tm_hour = 14;
  time.tm_min = 25;
  time.tm_sec = 1;
  time.tm_wday = 6;
  // Days of the year count from 0 as well: 31 in January, 29 in the leap February and 8 before the
  // 9th make 68.
  time.tm_yday = 68;
  return time;
}

// The first name a PNG shot tries, as the run makes it: the date, then
// the name numbered 0.
Result<std::string> dated_file_name(std::string_view pattern, const std::tm& time) {
  // A refused pattern passes through map as its error, and no name is built from it.
  return date_text(pattern, time).map([](const std::string& date) {
    return numbered_file_name(date, 0, "png");
  });
}

TEST(DatedFileNameTest, RendersThePatternThenTheSuffix) {
  // An empty pattern leaves the suffix alone. %e pads the day with a space, so "Sat" and "9" stand
  // two spaces apart, and %_5d pads it to five characters.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"%Y-%m-%d-%H%M%S", "2024-03-09-142501_lumencrop.png"},
      {"", "_lumencrop.png"},
      {"shot", "shot_lumencrop.png"},
      {"%F_%T", "2024-03-09_14:25:01_lumencrop.png"},
      {"%a %e %b %%", "Sat  9 Mar %_lumencrop.png"},
      {"%_5d|%-m|%04Y|%Ey|%OH", "    9|3|2024|24|14_lumencrop.png"},
  };
  for (const auto& [pattern, name] : cases) {
    EXPECT_EQ(dated_file_name(pattern, example_time()).value_or("<error>"), name) << pattern;
  }
}

TEST(DatedFileNameTest, ExpansionLongerThanTheFirstBufferIsWhole) {
  std::string pattern, expected;
  // The pattern is 200 characters long and its expansion 400.
  for (int i = 0; i < 100; ++i) {
    pattern += "%Y";
    expected += "2024";
  }
  EXPECT_EQ(dated_file_name(pattern, example_time()).value_or("<error>"),
            expected + "_lumencrop.png");
}

TEST(DatedFileNameTest, ExpansionBeyondAMebibyteIsRefused) {
  // Two runs of 600000 and a four-digit year make 1200004 bytes, past the 1048576 of a mebibyte,
  // though either run alone would fit.
  const std::string pattern(600000, 'x');
  auto name = dated_file_name(pattern + "%Y" + pattern, example_time());
  ASSERT_FALSE(name);
  EXPECT_NE(name.error().message().find("the date text is too long"), std::string::npos);
}

TEST(CheckDateFormatTest, AcceptsEveryConversionStrftimeRenders) {
  for (const char* pattern : {"", "plain", "%%", "%Y-%m-%d", "%Ec %EC %Ex %EX %Ey %EY",
                              "%Od %Oe %OH %OS %Oy", "%-d %_H %0e %^a %#Z", "%10Y %-3d"}) {
    EXPECT_TRUE(check_date_format(pattern)) << pattern;
  }
}

TEST(CheckDateFormatTest, NamesTheOffendingConversion) {
  // The last pattern gives its length because a string built from the bare literal would end at
  // the NUL.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"%Q", "unknown conversion `%Q`"},
      {"a%", "incomplete conversion `%` at the end"},
      {"%-", "incomplete conversion `%-` at the end"},
      {"%E", "incomplete conversion `%E` at the end"},
      {"%Ed", "unknown conversion `%Ed`"},
      {"%OY", "unknown conversion `%OY`"},
      {"%5", "incomplete conversion `%5` at the end"},
      {std::string("a\0b", 3), "it contains a NUL character"},
  };
  for (const auto& [pattern, why] : cases) {
    auto checked = check_date_format(pattern);
    ASSERT_FALSE(checked) << pattern;
    // The chain runs from the outside in: the setting with its pattern quoted, then the cause.
    EXPECT_EQ(checked.error().chain(),
              (std::vector<std::string>{"invalid date_format \"" + pattern + "\"", why}))
        << pattern;
    // Rendering must refuse whatever the check refuses.
    EXPECT_FALSE(dated_file_name(pattern, example_time())) << pattern;
  }
}

}  // namespace
}  // namespace lumencrop
