// The PPM read in three phases: the header gathered until it can be read,
// the samples written straight into the image (the encoder told of each
// complete row), and anything after them counted for the message.
#include "image/ppm_to_png.h"

#include <algorithm>
#include <cstring>

namespace lumencrop {

namespace {

// One read's worth while the header or the bytes past the pixels come.
constexpr std::size_t READ_BYTES = std::size_t{1} << 16;

}  // namespace

PpmToPng::PpmToPng(PpmToPngOptions options) : options_(options) {}

PpmToPng::~PpmToPng() = default;

std::span<char> PpmToPng::room() {
  if (header_ && filled_ < image_.pixels.size()) {
    return {image_.pixels.data() + filled_, image_.pixels.size() - filled_};
  }
  spill_.resize(READ_BYTES);
  return {spill_.data(), spill_.size()};
}

void PpmToPng::took(std::size_t count) {
  size_ += count;
  if (header_ && filled_ < image_.pixels.size()) {
    filled_ += count;
    if (encoding_)
      encoding_->rows_ready(static_cast<std::uint32_t>(filled_ / (image_.width * 3ULL)));
    return;
  }
  if (header_ || refused_) return;
  head_.append(spill_.data(), count);
  // Tried again each time the bytes have doubled: a header is tens of
  // bytes, and a stream that never completes one costs linear time.
  if (head_.size() < next_parse_) return;
  next_parse_ = head_.size() * 2;
  auto header = parse_ppm_header(head_, false);
  if (!header) {
    refused_ = std::move(header.error());
    head_ = {};
    return;
  }
  if (*header) {
    header_ = **header;
    start_pixels();
  }
}

void PpmToPng::start_pixels() {
  image_.width = header_->width;
  image_.height = header_->height;
  image_.pixels.resize(std::size_t{image_.width} * image_.height * 3);
  // The samples that came with the header.
  const std::size_t early = std::min(head_.size() - header_->size, image_.pixels.size());
  std::memcpy(image_.pixels.data(), head_.data() + header_->size, early);
  filled_ = early;
  head_ = {};
  double scale = 1.0;
  if (options_.logical_width && *options_.logical_width > 0)
    scale = static_cast<double>(image_.width) / *options_.logical_width;
  encoding_ = std::make_unique<PngEncoding>(
      image_, PngOptions{.level = options_.level,
                         .threads = options_.threads,
                         .pixels_per_metre = pixels_per_metre(scale)});
  encoding_->rows_ready(static_cast<std::uint32_t>(filled_ / (image_.width * 3ULL)));
}

Result<std::string> PpmToPng::finish() {
  if (!header_ && !refused_) {
    auto header = parse_ppm_header(head_, true);
    if (!header) return fail(std::move(header.error()));
    header_ = **header;
    // Everything there is came with the header: no encoding is worth
    // starting unless the count is right.
    if (head_.size() - header_->size != std::uint64_t{header_->width} * header_->height * 3)
      return fail(pixel_count_mismatch(head_.size() - header_->size, *header_));
    start_pixels();
  }
  if (refused_) return fail(std::move(*refused_));
  const std::uint64_t found = size_ - header_->size;
  if (found != image_.pixels.size()) {
    encoding_.reset();
    return fail(pixel_count_mismatch(found, *header_));
  }
  std::string png = encoding_->finish();
  encoding_.reset();
  return png;
}

}  // namespace lumencrop
