// grim's binary PPM output read into packed RGB rows for the encoder.
#pragma once

#include <cstdint>
#include <string>

#include "error.h"

namespace lumencrop {

// An 8-bit RGB image.
struct RgbImage {
  std::uint32_t width = 0;   // pixels
  std::uint32_t height = 0;  // pixels
  std::string pixels;        // 3 bytes a pixel, rows top to bottom, no padding
};

// Reads a binary PPM ("P6") with a maximum value of 255, `#` comments
// allowed in the header. Takes `bytes` over and keeps its buffer for the
// pixels: a screen's worth is tens of megabytes, not worth a second copy.
// The error is a plain message saying what was wrong.
Result<RgbImage> parse_ppm(std::string bytes);

}  // namespace lumencrop
