// The PNG encoder, checked by decoding what it writes with libpng: the exact
// pixels back for every shape, level and thread count, and the density.
#include "image/png_encoder.h"

#include <sched.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <thread>
#include <vector>

#include "support/png_decode.h"

namespace lumencrop {
namespace {

// Flat areas like windows, a gradient and noise, spread over the rows, so
// that every band of a large image has some of each.
RgbImage test_image(std::uint32_t width, std::uint32_t height) {
  RgbImage image{width, height, std::string(std::size_t{width} * height * 3, '\0')};
  std::uint32_t noise = 12345;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      char* pixel = image.pixels.data() + (std::size_t{y} * width + x) * 3;
      noise = noise * 1103515245 + 12345;
      for (int c = 0; c < 3; ++c) {
        switch ((x / 97 + y / 61) % 3) {
          case 0:
            pixel[c] = static_cast<char>(40 + 80 * c);
            break;
          case 1:
            pixel[c] = static_cast<char>(x + 2 * y + 50 * c);
            break;
          default:
            pixel[c] = static_cast<char>(noise >> (8 + 8 * c));
        }
      }
    }
  }
  return image;
}

struct Shape {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  std::optional<int> level;
  unsigned threads;
};

void PrintTo(const Shape& shape, std::ostream* out) {
  *out << shape.name;
}

class PngRoundTripTest : public ::testing::TestWithParam<Shape> {};

TEST_P(PngRoundTripTest, LibpngReadsTheSamePixels) {
  const Shape& shape = GetParam();
  const RgbImage image = test_image(shape.width, shape.height);
  const std::string file = encode_png(image, {shape.level, shape.threads, 3780});

  const testing::DecodedPng decoded = testing::decode_png(file);
  ASSERT_EQ(decoded.error, "");
  EXPECT_EQ(decoded.width, shape.width);
  EXPECT_EQ(decoded.height, shape.height);
  EXPECT_EQ(decoded.bit_depth, 8);
  EXPECT_EQ(decoded.colour_type, PNG_COLOR_TYPE_RGB);
  EXPECT_EQ(decoded.interlace, PNG_INTERLACE_NONE);
  // Not EXPECT_EQ on the strings: a mismatch would print megabytes.
  ASSERT_EQ(decoded.pixels.size(), image.pixels.size());
  const auto [wrong, expected] =
      std::mismatch(decoded.pixels.begin(), decoded.pixels.end(), image.pixels.begin());
  EXPECT_TRUE(wrong == decoded.pixels.end())
      << "first wrong byte at " << (wrong - decoded.pixels.begin());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PngRoundTripTest,
    ::testing::Values(Shape{"OnePixel", 1, 1, {}, 1}, Shape{"OneColumn", 1, 37, {}, 1},
                      Shape{"OneRow", 37, 1, {}, 1}, Shape{"OddWidth", 333, 17, {}, 1},
                      Shape{"Stored", 333, 17, 0, 1}, Shape{"Smallest", 333, 17, 9, 1},
                      Shape{"MoreThreadsThanRows", 7, 5, {}, 9},
                      // 2000 pixels a row make bands of 174 rows: 7 bands.
                      Shape{"LargeOneThread", 2000, 1200, {}, 1},
                      Shape{"LargeTwoThreads", 2000, 1200, {}, 2},
                      Shape{"LargeThreeThreads", 2000, 1200, {}, 3},
                      Shape{"LargeMoreThreadsThanBands", 2000, 1200, {}, 8},
                      Shape{"LargeStored", 2000, 1200, 0, 3},
                      Shape{"TwoBandsSmallest", 600, 1000, 9, 2},
                      // A row longer than a band's share: one row a band.
                      Shape{"RowsWiderThanABand", 400000, 3, {}, 2}),
    [](const auto& info) { return info.param.name; });

TEST(PngEncoderTest, WritesTheSameBytesOnAnyNumberOfThreads) {
  const RgbImage image = test_image(2000, 1200);
  const std::string one_thread = encode_png(image, {{}, 1, 3780});
  for (const unsigned threads : {2U, 3U, 8U}) {
    EXPECT_TRUE(encode_png(image, {{}, threads, 3780}) == one_thread) << threads << " threads";
  }
}

struct Density {
  double scale;
  std::uint32_t pixels_per_metre;
};

void PrintTo(const Density& density, std::ostream* out) {
  *out << "scale " << density.scale;
}

// Run in a thread of its own, whose mask the test may narrow.
TEST(EncoderThreadsTest, CountsTheCoresTheMaskAllows) {
  cpu_set_t allowed;
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cores;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) cores.push_back(cpu);
  if (cores.size() < 2) GTEST_SKIP() << "needs two cores to narrow the mask to fewer";
  for (const std::size_t count : {std::size_t{1}, std::size_t{2}}) {
    unsigned threads = 0;
    std::thread([&] {
      cpu_set_t narrowed;
      CPU_ZERO(&narrowed);
      for (std::size_t i = 0; i < count; ++i) CPU_SET(cores[i], &narrowed);
      if (::sched_setaffinity(0, sizeof narrowed, &narrowed) == 0) threads = encoder_threads();
    }).join();
    EXPECT_EQ(threads, count);
  }
}

class DensityTest : public ::testing::TestWithParam<Density> {};

// A scale no screen has cannot make a density the chunk cannot hold.
TEST(PixelsPerMetreTest, StaysWithinTheChunksRange) {
  EXPECT_EQ(pixels_per_metre(std::nan("")), 1u);
  EXPECT_EQ(pixels_per_metre(-2.0), 1u);
  EXPECT_EQ(pixels_per_metre(1e12), 4294967295u);
}

TEST_P(DensityTest, LibpngReadsItBeforeTheImageData) {
  EXPECT_EQ(pixels_per_metre(GetParam().scale), GetParam().pixels_per_metre);
  const auto decoded = testing::decode_png(
      encode_png(test_image(5, 3), {{}, 1, pixels_per_metre(GetParam().scale)}));
  ASSERT_EQ(decoded.error, "");
  ASSERT_TRUE(decoded.density_before_data);
  EXPECT_EQ(decoded.x_per_unit, GetParam().pixels_per_metre);
  EXPECT_EQ(decoded.y_per_unit, GetParam().pixels_per_metre);
  EXPECT_EQ(decoded.unit, PNG_RESOLUTION_METER);
}

INSTANTIATE_TEST_SUITE_P(Scales, DensityTest,
                         ::testing::Values(Density{1, 3780}, Density{1.5, 5669}, Density{2, 7559}));

}  // namespace
}  // namespace lumencrop
