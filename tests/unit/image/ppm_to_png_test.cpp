// The PPM turned into a PNG as it arrives: whatever the pieces it comes in,
// the file is the one the whole image gives, and a PPM that cannot be read
// is refused with parse_ppm's message.
#include "image/ppm_to_png.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "support/png_decode.h"

namespace lumencrop {
namespace {

// `bytes` handed over `piece` bytes at a time (less where room() offers
// less), then finished.
Result<std::string> stream(std::string_view bytes, std::size_t piece,
                           const PpmToPngOptions& options) {
  PpmToPng png(options);
  while (!bytes.empty()) {
    const std::span<char> room = png.room();
    EXPECT_FALSE(room.empty());
    const std::size_t count = std::min({room.size(), piece, bytes.size()});
    std::memcpy(room.data(), bytes.data(), count);
    png.took(count);
    bytes.remove_prefix(count);
  }
  return png.finish();
}

// 2000 pixels a row make bands of 174 rows: this image has four, so that
// workers wait for rows that have not arrived yet.
std::string test_ppm(std::uint32_t width, std::uint32_t height) {
  std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::uint32_t noise = 99;
  for (std::size_t i = 0; i < std::size_t{width} * height * 3; ++i) {
    noise = noise * 1103515245 + 12345;
    // Runs of one value with noise between them.
    ppm.push_back(static_cast<char>((i / 3000) % 2 == 0 ? 200 : noise >> 16));
  }
  return ppm;
}

TEST(PpmToPngTest, AnyPiecesGiveTheFileOfTheWholeImage) {
  const std::string ppm = test_ppm(2000, 600);
  auto image = parse_ppm(ppm);
  ASSERT_TRUE(image);
  const std::string whole = encode_png(*image, {{}, 1, 3780});
  const auto decoded = testing::decode_png(whole);
  ASSERT_EQ(decoded.error, "");
  ASSERT_TRUE(decoded.pixels == image->pixels);

  for (const std::size_t piece :
       {std::size_t{1} << 30, std::size_t{65536}, std::size_t{4099}, std::size_t{7}}) {
    for (const unsigned threads : {1U, 3U}) {
      auto png = stream(ppm, piece, {.threads = threads});
      ASSERT_TRUE(png) << png.error().message();
      EXPECT_TRUE(*png == whole) << piece << "-byte pieces, " << threads << " threads";
    }
  }
}

TEST(PpmToPngTest, TheLevelAndTheScaleReachTheFile) {
  const std::string ppm = test_ppm(30, 20);
  auto image = parse_ppm(ppm);
  ASSERT_TRUE(image);
  // 30 pixels over 20 logical ones: scale 1.5.
  auto png = stream(ppm, 5, {.level = 9, .threads = 2, .logical_width = 20});
  ASSERT_TRUE(png) << png.error().message();
  EXPECT_TRUE(*png == encode_png(*image, {9, 1, 5669}));
}

// Each as parse_ppm refuses it, given in one piece or a byte at a time:
// some fail in the header, some only at the end, some after the encoding
// has started.
TEST(PpmToPngTest, RefusesWhatParsePpmRefusesWithItsMessage) {
  const std::string twelve(12, '\x7f');
  const std::string big = test_ppm(2000, 600);
  for (const std::string& bytes : std::vector<std::string>{
           "",
           "P",
           "P3\n2 2\n255\n0 0 0\n",
           "P61 1\n255\n" + twelve,
           "P6",
           "P6\n2 ",
           "P6\n2 2\n255",
           "P6\n2 2 # 255\n",
           "P6\n-2 2\n255\n" + twelve,
           "P6\n2 2\n65535\n" + twelve + twelve,
           "P6\n0 2\n255\n",
           "P6\n16384 16385\n255\n",
           "P6\n2 2\n255# samples\n" + twelve,
           "P6\n2 2\n255\n" + twelve.substr(1),
           "P6\n2 2\n255\n" + twelve + "x",
           "P6\n2 2\n255\n\n" + twelve,
           big.substr(0, big.size() - 1),
           big + "more",
       }) {
    const auto expected = parse_ppm(bytes);
    ASSERT_FALSE(expected) << bytes.substr(0, 20);
    for (const std::size_t piece : {std::size_t{1} << 30, std::size_t{1}}) {
      if (piece == 1 && bytes.size() > 100000) continue;  // the header's case is the short ones
      auto png = stream(bytes, piece, {.threads = 2});
      ASSERT_FALSE(png) << bytes.substr(0, 20);
      EXPECT_EQ(png.error().chain(), expected.error().chain()) << piece << "-byte pieces";
    }
  }
}

}  // namespace
}  // namespace lumencrop
