// Writing an RGB image as a PNG file, compressed on several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "image/ppm_image.h"

namespace lumencrop {

struct PngOptions {
  std::optional<int> level{};             // deflate level 0 to 9; unset: 3, fast
  unsigned threads = 1;                   // at most; each compresses bands of rows
  std::uint32_t pixels_per_metre = 3780;  // written in pHYs on both axes
};

// The whole PNG file: 8-bit RGB, not interlaced, pHYs before the image
// data. The image must be what parse_ppm gives: a width and height of at
// least 1 and 3 bytes a pixel. The bytes written depend on the image and
// the level only, not on the number of threads. Like any string it throws
// std::bad_alloc when memory runs out, zlib's included.
std::string encode_png(const RgbImage& image, const PngOptions& options);

// An encoding that starts while the image is still arriving: bands are
// compressed on their threads as soon as their rows are there, so that the
// work overlaps the reading. `image` keeps its shape and its buffer until
// the encoding ends; rows are written into it top to bottom before
// rows_ready says so. Ending without finish() abandons the work.
class PngEncoding {
 public:
  // Starts the threads; throws std::bad_alloc as encode_png does.
  PngEncoding(const RgbImage& image, const PngOptions& options);
  ~PngEncoding();
  PngEncoding(const PngEncoding&) = delete;
  PngEncoding& operator=(const PngEncoding&) = delete;
  PngEncoding(PngEncoding&&) = delete;
  PngEncoding& operator=(PngEncoding&&) = delete;

  // Rows 0 to `rows` - 1 are final.
  void rows_ready(std::uint32_t rows);
  // Every row is final: compresses what is left, on this thread too, and
  // returns the file. Called once.
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The density of a screen at `scale` times 96 dots an inch, rounded.
std::uint32_t pixels_per_metre(double scale);

// The threads worth giving the encoder here: one for each core the
// calling thread may run on (its affinity mask), up to 8.
unsigned encoder_threads();

}  // namespace lumencrop
