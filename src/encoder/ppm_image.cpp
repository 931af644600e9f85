// Reading grim's binary PPM.
#include "encoder/ppm_image.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

namespace lumencrop {

namespace {

// Past this the image could not be a screen, and 3 bytes a pixel still fits
// every size computation in 32 bits.
constexpr std::uint64_t MAX_PIXELS = std::uint64_t{1} << 28;

bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Walks the header; `position` is the index of the next unread byte.
class HeaderReader {
 public:
  explicit HeaderReader(std::string_view bytes) : bytes_(bytes) {}

  // One header number after white space and comments. The digits as written
  // are kept for messages: a value too large for any type is still shown.
  Result<std::string_view> number(std::string_view name) {
    skip_white_space_and_comments();
    const std::size_t start = position_;
    while (position_ < bytes_.size() && bytes_[position_] >= '0' && bytes_[position_] <= '9') {
      ++position_;
    }
    if (position_ == bytes_.size()) return fail("the header is cut short");
    if (position_ == start) return fail(fmt::format("the {} is not a number", name));
    const char after = bytes_[position_];
    if (!is_white_space(after) && after != '#') {
      return fail(fmt::format("the {} is not a number", name));
    }
    return bytes_.substr(start, position_ - start);
  }

  std::size_t position() const { return position_; }
  void skip(std::size_t count) { position_ += count; }

 private:
  void skip_white_space_and_comments() {
    while (position_ < bytes_.size()) {
      if (is_white_space(bytes_[position_])) {
        ++position_;
      } else if (bytes_[position_] == '#') {
        while (position_ < bytes_.size() && bytes_[position_] != '\n' &&
               bytes_[position_] != '\r') {
          ++position_;
        }
      } else {
        return;
      }
    }
  }

  std::string_view bytes_;
  std::size_t position_ = 0;
};

// The value of decimal digits, saturated at one past MAX_PIXELS: any larger
// value is refused for the same reason.
std::uint64_t value_of(std::string_view digits) {
  std::uint64_t value = 0;
  for (const char digit : digits) {
    value = std::min(value * 10 + static_cast<std::uint64_t>(digit - '0'), MAX_PIXELS + 1);
  }
  return value;
}

}  // namespace

Result<RgbImage> parse_ppm(std::string bytes) {
  if (bytes.empty()) return fail("no image at all");
  if (!bytes.starts_with("P6") || (bytes.size() > 2 && !is_white_space(bytes[2]))) {
    return fail("not a binary PPM (P6)");
  }
  HeaderReader header(bytes);
  header.skip(2);
  auto width = header.number("width");
  if (!width) return fail(std::move(width.error()));
  auto height = header.number("height");
  if (!height) return fail(std::move(height.error()));
  auto maximum = header.number("maximum value");
  if (!maximum) return fail(std::move(maximum.error()));
  // The samples start right after one white-space byte, which may itself be
  // white space: a comment there would swallow the first samples.
  if (!is_white_space(bytes[header.position()])) {
    return fail("the maximum value is followed by a comment, not by one white-space byte");
  }
  header.skip(1);

  if (value_of(*maximum) != 255) {
    return fail(fmt::format("the maximum value is {}, not 255", *maximum));
  }
  const std::uint64_t columns = value_of(*width);
  const std::uint64_t rows = value_of(*height);
  if (columns == 0 || rows == 0) return fail("a width or height of 0");
  if (columns * rows > MAX_PIXELS) return fail("more than 2^28 pixels");
  const std::uint64_t expected = columns * rows * 3;
  const std::size_t found = bytes.size() - header.position();
  if (found != expected) {
    return fail(fmt::format("{} bytes of pixels where the header says {}", found, expected));
  }

  RgbImage image;
  image.width = static_cast<std::uint32_t>(columns);
  image.height = static_cast<std::uint32_t>(rows);
  // Moves the samples to the front of the same buffer: no allocation.
  bytes.erase(0, header.position());
  image.pixels = std::move(bytes);
  return image;
}

}  // namespace lumencrop
