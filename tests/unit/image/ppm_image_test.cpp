// Reading grim's PPM: every refusal with its message, comments, and the
// pixel bytes kept in the caller's buffer.
#include "image/ppm_image.h"

#include <gtest/gtest.h>

namespace lumencrop {
namespace {

// Feeds whole PPM files held in strings to parse_ppm and checks the result. The table of broken
// inputs runs through one parameterised test, each entry pairing its bytes with the exact error
// text. Two plain tests then cover accepted input: how the header's end is told from the samples,
// and which memory the samples end up in.
struct Refused {
  const char* name;
  std::string bytes;
  std::string message;
};

class RefusedPpmTest : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedPpmTest, SaysWhatIsWrong) {
  // The parameter is const, so parse_ppm works on a copy and the table entry stays intact.
  auto image = parse_ppm(GetParam().bytes);
  ASSERT_FALSE(image) << image->width << "x" << image->height;
  // Comparing the whole chain with a one-element list also fails if a further message is wrapped
  // around the expected one.
  EXPECT_EQ(image.error().chain(), std::vector<std::string>{GetParam().message});
}

// The samples of a 2 by 2 image: 2 * 2 pixels * 3 bytes = 12. Most entries with a bad header still
// carry them, so the pixel count is not a second reason to refuse.
const std::string TWELVE(12, '\x7f');

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedPpmTest,
    ::testing::Values(
        Refused{"Empty", "", "no image at all"},
        Refused{"Ascii", "P3\n2 2\n255\n0 0 0\n", "not a binary PPM (P6)"},
        Refused{"Greyscale", "P5\n2 2\n255\n" + TWELVE, "not a binary PPM (P6)"},
        Refused{"MagicRunsOn", "P61 1\n255\n" + TWELVE, "not a binary PPM (P6)"},
        Refused{"Png", "\x89PNG\r\n\x1a\n", "not a binary PPM (P6)"},
        Refused{"OnlyMagic", "P6", "the header is cut short"},
        Refused{"NoHeight", "P6\n2 ", "the header is cut short"},
        Refused{"NoMaximum", "P6\n2 2\n", "the header is cut short"},
        Refused{"NothingAfterMaximum", "P6\n2 2\n255", "the header is cut short"},
        Refused{"CommentToTheEnd", "P6\n2 2 # 255\n", "the header is cut short"},
        Refused{"NegativeWidth", "P6\n-2 2\n255\n" + TWELVE, "the width is not a number"},
        Refused{"LetterHeight", "P6\n2 x\n255\n" + TWELVE, "the height is not a number"},
        Refused{"FractionalMaximum", "P6\n2 2\n25.5\n" + TWELVE,
                "the maximum value is not a number"},
        Refused{"SixteenBit", "P6\n2 2\n65535\n" + TWELVE + TWELVE,
                "the maximum value is 65535, not 255"},
        Refused{"SmallMaximum", "P6\n2 2\n15\n" + TWELVE, "the maximum value is 15, not 255"},
        Refused{"HugeMaximum", "P6\n2 2\n99999999999999999999\n" + TWELVE,
                "the maximum value is 99999999999999999999, not 255"},
        Refused{"ZeroWidth", "P6\n0 2\n255\n", "a width or height of 0"},
        Refused{"ZeroHeight", "P6\n2 0\n255\n", "a width or height of 0"},
        // 2^28 pixels exactly pass the size check and reach the byte count.
        Refused{"PixelsAtTheLimit", "P6\n16384 16384\n255\n",
                "0 bytes of pixels where the header says 805306368"},
        Refused{"PixelsPastTheLimit", "P6\n16384 16385\n255\n", "more than 2^28 pixels"},
        Refused{"WidthPastAnyType", "P6\n99999999999999999999 1\n255\n", "more than 2^28 pixels"},
        Refused{"CommentAfterMaximum", "P6\n2 2\n255# samples\n" + TWELVE,
                "the maximum value is followed by a comment, not by one white-space byte"},
        Refused{"FewerPixels", "P6\n2 2\n255\n" + TWELVE.substr(1),
                "11 bytes of pixels where the header says 12"},
        Refused{"MorePixels", "P6\n2 2\n255\n" + TWELVE + "x",
                "13 bytes of pixels where the header says 12"},
        // Only one white-space byte ends the header; the second is a sample.
        Refused{"TwoNewlinesAfterMaximum", "P6\n2 2\n255\n\n" + TWELVE,
                "13 bytes of pixels where the header says 12"}),
    [](const auto& info) { return info.param.name; });

TEST(PpmImageTest, SkipsCommentsAndKeepsSamplesThatLookLikeHeader) {
  // Samples that are white space or '#' right after the header's last byte.
  const std::string samples = "\n#\t 0\xff";
  // Comments end at a newline or a carriage return, may be empty, and may touch a number, as in
  // "1#height". After 255 the single \r closes the header, so the six sample bytes, 2 * 1 * 3,
  // start at the "\n".
  auto image = parse_ppm("P6 # written by hand\n2\t# width\r1#height\n#\n255\r" + samples);
  ASSERT_TRUE(image) << image.error().message();
  EXPECT_EQ(image->width, 2U);
  EXPECT_EQ(image->height, 1U);
  EXPECT_EQ(image->pixels, samples);
}

TEST(PpmImageTest, KeepsThePixelsInTheGivenBuffer) {
  // 12288 sample bytes are far too many for a string's inline storage, so the move hands over the
  // heap block and its address can be compared.
  std::string bytes = "P6\n64 64\n255\n" + std::string(64 * 64 * 3, '\x42');
  // Taken before the move, while bytes still owns the block.
  const char* buffer = bytes.data();
  auto image = parse_ppm(std::move(bytes));
  ASSERT_TRUE(image) << image.error().message();
  // The samples must begin where "P6" stood, so the 13 header bytes are removed within the same
  // block.
  EXPECT_EQ(image->pixels.data(), buffer);
  EXPECT_EQ(image->pixels, std::string(64 * 64 * 3, '\x42'));
}

}  // namespace
}  // namespace lumencrop
