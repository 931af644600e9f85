// The PNG encoder, checked by decoding what it writes with libpng: the exact
// pixels back for every shape, level and thread count, and the density.
#include "encoder/png_encoder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <ostream>

namespace lumencrop {
namespace {

// What libpng read from a file; `error` is empty when it read all of it.
struct Decoded {
  std::string error;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int colour_type = 0;
  int interlace = 0;
  // pHYs as known when the first IDAT is reached.
  bool density_before_data = false;
  png_uint_32 x_per_unit = 0;
  png_uint_32 y_per_unit = 0;
  int unit = -1;
  std::string pixels;
};

struct Source {
  std::string_view file;
  std::size_t at = 0;
};

void read_from_source(png_structp png, png_bytep out, std::size_t count) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (count > source->file.size() - source->at) png_error(png, "read past the end of the file");
  std::memcpy(out, source->file.data() + source->at, count);
  source->at += count;
}

void on_error(png_structp png, png_const_charp message) {
  static_cast<Decoded*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}

void on_warning(png_structp png, png_const_charp message) {
  static_cast<Decoded*>(png_get_error_ptr(png))->error = std::string("warning: ") + message;
}

// Everything libpng's error jump may skip lives on the heap, held by
// pointers set before setjmp and not changed after.
std::unique_ptr<Decoded> decode_with_libpng(std::string_view file) {
  auto decoded = std::make_unique<Decoded>();
  auto source = std::make_unique<Source>(Source{file});
  auto rows = std::make_unique<std::vector<png_bytep>>();
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, decoded.get(), on_error, on_warning);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return decoded;
  }
  png_set_read_fn(png, source.get(), read_from_source);
  png_read_info(png, info);
  png_get_IHDR(png, info, &decoded->width, &decoded->height, &decoded->bit_depth,
               &decoded->colour_type, &decoded->interlace, nullptr, nullptr);
  decoded->density_before_data =
      png_get_pHYs(png, info, &decoded->x_per_unit, &decoded->y_per_unit, &decoded->unit) != 0;
  const std::size_t stride = png_get_rowbytes(png, info);
  decoded->pixels.resize(stride * decoded->height);
  for (png_uint_32 row = 0; row < decoded->height; ++row) {
    rows->push_back(reinterpret_cast<png_bytep>(decoded->pixels.data() + row * stride));
  }
  png_read_image(png, rows->data());
  // Reads to IEND, through the Adler-32 and every chunk's CRC.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return decoded;
}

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

  const auto decoded = decode_with_libpng(file);
  ASSERT_EQ(decoded->error, "");
  EXPECT_EQ(decoded->width, shape.width);
  EXPECT_EQ(decoded->height, shape.height);
  EXPECT_EQ(decoded->bit_depth, 8);
  EXPECT_EQ(decoded->colour_type, PNG_COLOR_TYPE_RGB);
  EXPECT_EQ(decoded->interlace, PNG_INTERLACE_NONE);
  // Not EXPECT_EQ on the strings: a mismatch would print megabytes.
  ASSERT_EQ(decoded->pixels.size(), image.pixels.size());
  const auto [wrong, expected] =
      std::mismatch(decoded->pixels.begin(), decoded->pixels.end(), image.pixels.begin());
  EXPECT_TRUE(wrong == decoded->pixels.end())
      << "first wrong byte at " << (wrong - decoded->pixels.begin());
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

class DensityTest : public ::testing::TestWithParam<Density> {};

TEST_P(DensityTest, LibpngReadsItBeforeTheImageData) {
  EXPECT_EQ(pixels_per_metre(GetParam().scale), GetParam().pixels_per_metre);
  const auto decoded =
      decode_with_libpng(encode_png(test_image(5, 3), {{}, 1, pixels_per_metre(GetParam().scale)}));
  ASSERT_EQ(decoded->error, "");
  ASSERT_TRUE(decoded->density_before_data);
  EXPECT_EQ(decoded->x_per_unit, GetParam().pixels_per_metre);
  EXPECT_EQ(decoded->y_per_unit, GetParam().pixels_per_metre);
  EXPECT_EQ(decoded->unit, PNG_RESOLUTION_METER);
}

INSTANTIATE_TEST_SUITE_P(Scales, DensityTest,
                         ::testing::Values(Density{1, 3780}, Density{1.5, 5669}, Density{2, 7559}));

}  // namespace
}  // namespace lumencrop
