// Format conversion, transform and crop of a captured frame.
#include "wayland_capture/frame_image.h"

#include <array>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

namespace lumencrop {

namespace {

// Where a component sits in the little-endian 32-bit pixel.
struct Layout {
  std::uint32_t format;
  // Shifts count up from the pixel's lowest bit: with red at 16, green at 8 and blue at 0, the
  // pixel 0x00112233 gives red 0x11, green 0x22 and blue 0x33.
  int red_shift;
  int green_shift;
  int blue_shift;
  int bits;  // a component's
};

// Each X format has the same shifts as its A twin, because the conversion never reads the
// remaining high bits: alpha is dropped, not blended.
constexpr std::array<Layout, 8> LAYOUTS{{
    {SHM_XRGB8888, 16, 8, 0, 8},
    {SHM_ARGB8888, 16, 8, 0, 8},
    {SHM_XBGR8888, 0, 8, 16, 8},
    {SHM_ABGR8888, 0, 8, 16, 8},
    {SHM_XRGB2101010, 20, 10, 0, 10},
    {SHM_ARGB2101010, 20, 10, 0, 10},
    {SHM_XBGR2101010, 0, 10, 20, 10},
    {SHM_ABGR2101010, 0, 10, 20, 10},
}};

const Layout* layout_of(std::uint32_t format) {
  for (const auto& layout : LAYOUTS) {
    if (layout.format == format) return &layout;
  }
  return nullptr;
}

// Where the upright picture's pixel (x, y) is in the buffer: the buffer's
// pixel at origin + x * step_x + y * step_y, in buffer columns and rows.
struct Walk {
  // The defaults walk the buffer as it lies, column x and row y. Steps can be -1, hence the signed
  // type.
  std::int64_t origin_column = 0;
  std::int64_t origin_row = 0;
  std::int64_t column_per_x = 1;
  std::int64_t row_per_x = 0;
  std::int64_t column_per_y = 0;
  std::int64_t row_per_y = 1;
};

// The upright picture is W x H; the buffer holds it turned counter-clockwise
// by the transform's quarter turns, mirrored first when flipped.
Walk walk_of(std::uint32_t transform, std::int64_t w, std::int64_t h) {
  // For transform 1 and an upright picture of 3x2, the buffer is 2 wide and 3 high: (0, 0) is read
  // at column 0, row 2, and (2, 1) at column 1, row 0.
  switch (transform) {
    case 1:  // (x, y) at (y, W-1-x)
      return {0, w - 1, 0, -1, 1, 0};
    case 2:  // (W-1-x, H-1-y)
      return {w - 1, h - 1, -1, 0, 0, -1};
    case 3:  // (H-1-y, x)
      return {h - 1, 0, 0, 1, -1, 0};
    case 4:  // (W-1-x, y)
      return {w - 1, 0, -1, 0, 0, 1};
    case 5:  // (y, x)
      return {0, 0, 0, 1, 1, 0};
    case 6:  // (x, H-1-y)
      return {0, h - 1, 1, 0, 0, -1};
    case 7:  // (H-1-y, W-1-x)
      return {h - 1, w - 1, 0, -1, -1, 0};
    default:
      return {};
  }
}

}  // namespace

bool known_shm_format(std::uint32_t format) {
  return layout_of(format) != nullptr;
}

PixelRect upright_size(const Frame& frame) {
  // The odd transforms, 1, 3, 5 and 7, are the quarter turns, flipped or not.
  const bool quarter = frame.transform % 2 == 1;
  return {.width = quarter ? frame.height : frame.width,
          .height = quarter ? frame.width : frame.height};
}

Result<RgbImage> frame_image(const Frame& frame, const PixelRect& rect) {
  const Layout* layout = layout_of(frame.format);
  if (layout == nullptr)
    return fail(fmt::format("buffer format {:#x} is not one lumencrop knows", frame.format));
  // Refused before walk_of, whose default case would read an unknown transform as upright.
  if (frame.transform > 7)
    return fail(fmt::format("transform {} is not one of wl_output's", frame.transform));
  // Multiplied in 64 bits: a width of 2^30 times 4 would wrap to 0 in 32 bits and pass. The last
  // row must fill its whole stride too.
  if (frame.stride < std::uint64_t{frame.width} * 4 ||
      frame.bytes.size() < std::uint64_t{frame.stride} * frame.height) {
    return fail(fmt::format("{} bytes cannot hold {} rows of {} bytes", frame.bytes.size(),
                            frame.height, frame.stride));
  }
  const PixelRect whole = upright_size(frame);
  // The sums are 64-bit so that a large x plus the width cannot wrap back inside. With the size
  // check above, this keeps the reads below within the frame's bytes.
  if (rect.width == 0 || rect.height == 0 || std::uint64_t{rect.x} + rect.width > whole.width ||
      std::uint64_t{rect.y} + rect.height > whole.height) {
    return fail(fmt::format("{},{} {}x{} is not inside the {}x{} picture", rect.x, rect.y,
                            rect.width, rect.height, whole.width, whole.height));
  }
  const Walk walk = walk_of(frame.transform, whole.width, whole.height);
  // Ten-bit components lose their two low bits: mask 0x3ff and drop 2 turn 1023 into 255 and 514
  // into 128. For 8-bit formats drop is 0.
  const std::uint32_t mask = (1U << layout->bits) - 1;
  const int drop = layout->bits - 8;
  RgbImage image{.width = rect.width, .height = rect.height, .pixels = {}};
  image.pixels.resize(std::size_t{rect.width} * rect.height * 3);
  auto* out = reinterpret_cast<unsigned char*>(image.pixels.data());
  const unsigned char* base = frame.bytes.data();
  for (std::uint32_t y = 0; y < rect.height; ++y) {
    const std::int64_t uy = rect.y + y;
    // Each row's start is worked out afresh from the walk; within the row only the x steps are
    // added. At transform 2, a 4x2 picture with rect.x 1 and uy 0 starts at column 2, row 1.
    std::int64_t column = walk.origin_column + walk.column_per_x * rect.x + walk.column_per_y * uy;
    std::int64_t row = walk.origin_row + walk.row_per_x * rect.x + walk.row_per_y * uy;
    for (std::uint32_t x = 0; x < rect.width; ++x) {
      std::uint32_t pixel = 0;
      // Copied rather than read through a cast pointer, since the byte span promises no alignment.
      std::memcpy(&pixel, base + row * frame.stride + column * 4, 4);
      *out++ = static_cast<unsigned char>(((pixel >> layout->red_shift) & mask) >> drop);
      *out++ = static_cast<unsigned char>(((pixel >> layout->green_shift) & mask) >> drop);
      *out++ = static_cast<unsigned char>(((pixel >> layout->blue_shift) & mask) >> drop);
      // After a row's last pixel these may reach -1; they are plain indices, and the next row
      // replaces them before any read.
      column += walk.column_per_x;
      row += walk.row_per_x;
    }
  }
  return image;
}

std::optional<PixelRect> physical_rect(std::int64_t x, std::int64_t y, std::int64_t width,
                                       std::int64_t height, double scale) {
  // Written as !(scale > 0) so that NaN is refused as well.
  if (x < 0 || y < 0 || width <= 0 || height <= 0 || !(scale > 0)) return std::nullopt;
  std::array<double, 4> edges{static_cast<double>(x) * scale, static_cast<double>(y) * scale,
                              static_cast<double>(width) * scale,
                              static_cast<double>(height) * scale};
  std::array<std::uint32_t, 4> whole{};
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const double rounded = std::round(edges[i]);
    // The tolerance absorbs floating-point error only: at scale 1.5, 10 becomes 15, while 11
    // becomes 16.5 and gives nothing. The upper bound keeps the cast to 32 bits in range.
    if (std::abs(edges[i] - rounded) > 1e-6 || rounded > 65535 * 4.0) return std::nullopt;
    whole[i] = static_cast<std::uint32_t>(rounded);
  }
  return PixelRect{whole[0], whole[1], whole[2], whole[3]};
}

}  // namespace lumencrop
