// grim's PPM turned into a PNG while it arrives: the rows are compressed
// as soon as they are read, so that the encoding overlaps the capture.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"
#include "image/png_encoder.h"
#include "image/ppm_image.h"

namespace lumencrop {

struct PpmToPngOptions {
  std::optional<int> level{};  // as PngOptions's
  unsigned threads = 1;
  // The captured rectangle's width in logical pixels: the PPM's width over
  // it is the scale written in pHYs. Unknown: scale 1.
  std::optional<double> logical_width{};
};

// Fed by a read loop: read into room(), say how much with took(), and call
// finish() at the end of the input. Bytes past what the header announces
// are counted, not kept.
class PpmToPng {
 public:
  explicit PpmToPng(PpmToPngOptions options);
  ~PpmToPng();
  PpmToPng(const PpmToPng&) = delete;
  PpmToPng& operator=(const PpmToPng&) = delete;
  PpmToPng(PpmToPng&&) = delete;
  PpmToPng& operator=(PpmToPng&&) = delete;

  // Where the next bytes go; never empty. Throws std::bad_alloc as the
  // encoder does.
  std::span<char> room();
  // `count` bytes were read into room().
  void took(std::size_t count);
  // Every byte taken so far, the header's included.
  std::uint64_t size() const { return size_; }
  // After the last byte: the PNG file, or the plain message of what was
  // wrong with the PPM.
  Result<std::string> finish();

 private:
  void start_pixels();

  PpmToPngOptions options_;
  std::uint64_t size_ = 0;
  std::string head_;              // bytes before the header is known
  std::size_t next_parse_ = 0;    // the size of head_ at which to try again
  std::optional<Error> refused_;  // a header that cannot be read
  std::optional<PpmHeader> header_;
  RgbImage image_;
  std::size_t filled_ = 0;  // pixel bytes in image_
  std::string spill_;       // where the header and bytes past the pixels are read
  std::unique_ptr<PngEncoding> encoding_;
};

}  // namespace lumencrop
