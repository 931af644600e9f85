// grim's binary PPM output read into packed RGB rows for the encoder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace lumencrop {

// An 8-bit RGB image.
struct RgbImage {
  std::uint32_t width = 0;   // pixels
  std::uint32_t height = 0;  // pixels
  std::string pixels;        // 3 bytes a pixel, rows top to bottom, no padding
};

// The start of a binary PPM: the image's shape and the header's length,
// after which the samples begin.
struct PpmHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t size = 0;  // bytes
};

// Reads the header at the front of `bytes`, which are the whole file when
// `complete`, else the part of it read so far: then nothing (not an error)
// while the bytes end before the header does. The error says what was wrong,
// as parse_ppm's.
Result<std::optional<PpmHeader>> parse_ppm_header(std::string_view bytes, bool complete);

// "N bytes of pixels where the header says M".
std::string pixel_count_mismatch(std::uint64_t found, const PpmHeader& header);

// Reads a binary PPM ("P6") with a maximum value of 255, `#` comments
// allowed in the header. Takes `bytes` over and keeps its buffer for the
// pixels: a screen's worth is tens of megabytes, not worth a second copy.
// The error is a plain message saying what was wrong.
Result<RgbImage> parse_ppm(std::string bytes);

}  // namespace lumencrop
