// A captured frame made into grim's RGB rows: every format's components in
// their places, every transform undone, the rectangle cut where it lies, and
// rectangles whose edges fall between pixels refused.
#include "wayland_capture/frame_image.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lumencrop {
namespace {

// A 3x2 buffer of XRGB8888 pixels whose red byte is its index, green 100 +
// index, blue 200 + index: the buffer's pixel (column, row) is 3 * row +
// column.
std::vector<unsigned char> numbered_buffer(std::uint32_t stride) {
  std::vector<unsigned char> bytes(std::size_t{stride} * 2, 0xEE);
  for (unsigned row = 0; row < 2; ++row) {
    for (unsigned column = 0; column < 3; ++column) {
      const unsigned i = row * 3 + column;
      unsigned char* pixel = bytes.data() + row * stride + column * 4;
      pixel[0] = static_cast<unsigned char>(200 + i);  // blue, the low byte
      pixel[1] = static_cast<unsigned char>(100 + i);
      pixel[2] = static_cast<unsigned char>(i);
      pixel[3] = 0xFF;
    }
  }
  return bytes;
}

// The buffer indices of an upright picture's pixels, row by row.
std::vector<int> indices(const RgbImage& image) {
  std::vector<int> found;
  for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
    found.push_back(static_cast<unsigned char>(image.pixels[i]));
    EXPECT_EQ(static_cast<unsigned char>(image.pixels[i + 1]), found.back() + 100);
    EXPECT_EQ(static_cast<unsigned char>(image.pixels[i + 2]), found.back() + 200);
  }
  return found;
}

TEST(FrameImage, EachTransformIsUndone) {
  // The buffer 0 1 2 / 3 4 5 as the compositor turned it; the upright
  // picture each transform's content had.
  struct Case {
    std::uint32_t transform;
    std::uint32_t width, height;
    std::vector<int> upright;
  };
  const std::vector<Case> cases{
      {0, 3, 2, {0, 1, 2, 3, 4, 5}}, {1, 2, 3, {3, 0, 4, 1, 5, 2}}, {2, 3, 2, {5, 4, 3, 2, 1, 0}},
      {3, 2, 3, {2, 5, 1, 4, 0, 3}}, {4, 3, 2, {2, 1, 0, 5, 4, 3}}, {5, 2, 3, {0, 3, 1, 4, 2, 5}},
      {6, 3, 2, {3, 4, 5, 0, 1, 2}}, {7, 2, 3, {5, 2, 4, 1, 3, 0}},
  };
  // Rows padded past their pixels, as a compositor may.
  const auto bytes = numbered_buffer(16);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transform);
    const Frame frame{.format = SHM_XRGB8888,
                      .width = 3,
                      .height = 2,
                      .stride = 16,
                      .transform = c.transform,
                      .bytes = bytes};
    EXPECT_EQ(upright_size(frame), (PixelRect{0, 0, c.width, c.height}));
    auto image = frame_image(frame, {0, 0, c.width, c.height});
    ASSERT_TRUE(image) << image.error().message();
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(indices(*image), c.upright);
  }
}

TEST(FrameImage, TheRectangleIsCutFromTheUprightPicture) {
  const auto bytes = numbered_buffer(12);
  const Frame plain{.width = 3, .height = 2, .stride = 12, .bytes = bytes};
  auto image = frame_image(plain, {1, 1, 2, 1});
  ASSERT_TRUE(image);
  EXPECT_EQ(indices(*image), (std::vector<int>{4, 5}));
  // Turned a quarter: the upright picture is 2x3 (3 0 / 4 1 / 5 2).
  Frame turned = plain;
  turned.transform = 1;
  image = frame_image(turned, {1, 1, 1, 2});
  ASSERT_TRUE(image);
  EXPECT_EQ(indices(*image), (std::vector<int>{1, 2}));
}

TEST(FrameImage, EachFormatGivesEightBitRgb) {
  // One pixel of red 0x12, green 0x34, blue 0x56 (10-bit: those shifted up
  // two bits with 0b11 below), in each format's little-endian word.
  struct Case {
    std::uint32_t format;
    std::uint32_t word;
  };
  const std::uint32_t r = 0x12, g = 0x34, b = 0x56;
  const std::uint32_t r10 = r << 2 | 3, g10 = g << 2 | 3, b10 = b << 2 | 3;
  const std::vector<Case> cases{
      {SHM_XRGB8888, r << 16 | g << 8 | b},
      {SHM_ARGB8888, 0x80U << 24 | r << 16 | g << 8 | b},
      {SHM_XBGR8888, b << 16 | g << 8 | r},
      {SHM_ABGR8888, 0x80U << 24 | b << 16 | g << 8 | r},
      {SHM_XRGB2101010, r10 << 20 | g10 << 10 | b10},
      {SHM_ARGB2101010, 2U << 30 | r10 << 20 | g10 << 10 | b10},
      {SHM_XBGR2101010, b10 << 20 | g10 << 10 | r10},
      {SHM_ABGR2101010, 2U << 30 | b10 << 20 | g10 << 10 | r10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const std::vector<unsigned char> bytes{
        static_cast<unsigned char>(c.word), static_cast<unsigned char>(c.word >> 8),
        static_cast<unsigned char>(c.word >> 16), static_cast<unsigned char>(c.word >> 24)};
    EXPECT_TRUE(known_shm_format(c.format));
    auto image = frame_image(
        {.format = c.format, .width = 1, .height = 1, .stride = 4, .bytes = bytes}, {0, 0, 1, 1});
    ASSERT_TRUE(image) << image.error().message();
    EXPECT_EQ(image->pixels, std::string("\x12\x34\x56"));
  }
}

TEST(FrameImage, WhatDoesNotFitIsRefused) {
  const auto bytes = numbered_buffer(12);
  const Frame plain{.width = 3, .height = 2, .stride = 12, .bytes = bytes};
  struct Case {
    Frame frame;
    PixelRect rect;
    std::string message;
  };
  Frame unknown = plain;
  unknown.format = 0x34325241;  // "AR24" spelled as a fourcc, not wl_shm's 0
  Frame short_rows = plain;
  short_rows.stride = 8;
  Frame too_few = plain;
  too_few.bytes = std::span<const unsigned char>(bytes).first(23);
  const std::vector<Case> cases{
      {unknown, {0, 0, 3, 2}, "buffer format 0x34325241 is not one lumencrop knows"},
      {short_rows, {0, 0, 3, 2}, "24 bytes cannot hold 2 rows of 8 bytes"},
      {too_few, {0, 0, 3, 2}, "23 bytes cannot hold 2 rows of 12 bytes"},
      {plain, {1, 0, 3, 2}, "1,0 3x2 is not inside the 3x2 picture"},
      {plain, {0, 0, 0, 2}, "0,0 0x2 is not inside the 3x2 picture"},
  };
  for (const Case& c : cases) {
    auto image = frame_image(c.frame, c.rect);
    ASSERT_FALSE(image) << c.message;
    EXPECT_EQ(image.error().message(), c.message);
  }
}

TEST(PhysicalRect, WholePixelsOnlyAtTheOutputsScale) {
  EXPECT_EQ(physical_rect(30, 20, 200, 150, 1), (PixelRect{30, 20, 200, 150}));
  EXPECT_EQ(physical_rect(30, 20, 200, 150, 2), (PixelRect{60, 40, 400, 300}));
  EXPECT_EQ(physical_rect(30, 20, 200, 150, 1.5), (PixelRect{45, 30, 300, 225}));
  // 31 * 1.5 and 151 * 1.5 fall between pixels: grim would resample.
  EXPECT_EQ(physical_rect(31, 20, 200, 150, 1.5), std::nullopt);
  EXPECT_EQ(physical_rect(30, 20, 200, 151, 1.5), std::nullopt);
  EXPECT_EQ(physical_rect(-1, 0, 10, 10, 1), std::nullopt);
  EXPECT_EQ(physical_rect(0, 0, 0, 10, 1), std::nullopt);
}

}  // namespace
}  // namespace lumencrop
