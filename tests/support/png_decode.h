// Test support: a PNG file decoded by libpng, never by our own code, so that
// what the encoder writes is judged by the reference reader.
#pragma once

#include <png.h>

#include <string>
#include <string_view>

namespace lumencrop::testing {

// What libpng read from a file; `error` is empty when it read all of it.
struct DecodedPng {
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
  std::string pixels;  // the rows as libpng gives them, no padding
};

// Reads the whole file, through the Adler-32 and every chunk's CRC.
DecodedPng decode_png(std::string_view file);

}  // namespace lumencrop::testing
