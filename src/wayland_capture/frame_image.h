// A captured buffer as the compositor handed it over, turned into the RGB
// rows grim would write: the buffer's transform undone, the rectangle cut
// out in physical pixels, 8- and 10-bit formats made 8-bit RGB. Pure, so
// that every format and transform can be checked on small buffers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"
#include "image/ppm_image.h"

namespace lumencrop {

// The wl_shm formats this conversion knows, in the order a session's
// offers are preferred.
inline constexpr std::uint32_t SHM_ARGB8888 = 0;
inline constexpr std::uint32_t SHM_XRGB8888 = 1;
inline constexpr std::uint32_t SHM_ABGR8888 = 0x34324241;     // "AB24"
inline constexpr std::uint32_t SHM_XBGR8888 = 0x34324258;     // "XB24"
inline constexpr std::uint32_t SHM_ARGB2101010 = 0x30335241;  // "AR30"
inline constexpr std::uint32_t SHM_XRGB2101010 = 0x30335258;  // "XR30"
inline constexpr std::uint32_t SHM_ABGR2101010 = 0x30334241;  // "AB30"
inline constexpr std::uint32_t SHM_XBGR2101010 = 0x30334258;  // "XB30"

bool known_shm_format(std::uint32_t format);

// One frame in shared memory: rows of `stride` bytes, 4 bytes a pixel, in
// the buffer's own orientation, `transform` (wl_output's values 0 to 7)
// being what the compositor turned the content by.
struct Frame {
  std::uint32_t format = SHM_XRGB8888;
  std::uint32_t width = 0;   // pixels, as the buffer holds them
  std::uint32_t height = 0;  // pixels
  std::uint32_t stride = 0;  // bytes a row
  std::uint32_t transform = 0;
  std::span<const unsigned char> bytes{};
};

// A rectangle of the upright picture, in its physical pixels.
struct PixelRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The picture's size once the transform is undone: width and height swap
// for the quarter turns.
PixelRect upright_size(const Frame& frame);

// The rectangle of the upright picture, `rect`, as 8-bit RGB. The error
// says what does not fit: an unknown format, a rectangle outside the
// picture, bytes too few for the rows.
Result<RgbImage> frame_image(const Frame& frame, const PixelRect& rect);

// A rectangle of the layout (logical pixels, relative to the output's
// corner) in the output's physical pixels at `scale`, where its edges fall
// on whole pixels: otherwise grim would resample, and nothing is given.
std::optional<PixelRect> physical_rect(std::int64_t x, std::int64_t y, std::int64_t width,
                                       std::int64_t height, double scale);

}  // namespace lumencrop
