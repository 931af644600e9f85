// Reading grim's binary PPM.
#include "image/ppm_image.h"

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

Result<std::optional<PpmHeader>> parse_ppm_header(std::string_view bytes, bool complete) {
  // Short of a verdict, the bytes so far may still begin a good header.
  const auto too_early = [&](Error error) -> Result<std::optional<PpmHeader>> {
    if (complete) return fail(std::move(error));
    return std::nullopt;
  };
  if (bytes.empty()) return too_early(Error("no image at all"));
  const std::string_view magic = bytes.substr(0, 2);
  const bool magic_fits = complete ? magic == "P6" : std::string_view("P6").starts_with(magic);
  if (!magic_fits || (bytes.size() > 2 && !is_white_space(bytes[2]))) {
    return fail("not a binary PPM (P6)");
  }
  if (bytes.size() < 3) return too_early(Error("the header is cut short"));
  HeaderReader header(bytes);
  header.skip(2);
  std::string_view fields[3];
  const char* names[3] = {"width", "height", "maximum value"};
  for (int i = 0; i < 3; ++i) {
    auto field = header.number(names[i]);
    if (!field) {
      if (header.position() == bytes.size()) return too_early(std::move(field.error()));
      return fail(std::move(field.error()));
    }
    fields[i] = *field;
  }
  // The samples start right after one white-space byte, which may itself be
  // white space: a comment there would swallow the first samples.
  if (!is_white_space(bytes[header.position()])) {
    return fail("the maximum value is followed by a comment, not by one white-space byte");
  }
  header.skip(1);

  if (value_of(fields[2]) != 255) {
    return fail(fmt::format("the maximum value is {}, not 255", fields[2]));
  }
  const std::uint64_t columns = value_of(fields[0]);
  const std::uint64_t rows = value_of(fields[1]);
  if (columns == 0 || rows == 0) return fail("a width or height of 0");
  if (columns * rows > MAX_PIXELS) return fail("more than 2^28 pixels");
  return PpmHeader{static_cast<std::uint32_t>(columns), static_cast<std::uint32_t>(rows),
                   header.position()};
}

std::string pixel_count_mismatch(std::uint64_t found, const PpmHeader& header) {
  return fmt::format("{} bytes of pixels where the header says {}", found,
                     std::uint64_t{header.width} * header.height * 3);
}

Result<RgbImage> parse_ppm(std::string bytes) {
  auto header = parse_ppm_header(bytes, true);
  if (!header) return fail(std::move(header.error()));
  const std::uint64_t expected = std::uint64_t{(*header)->width} * (*header)->height * 3;
  const std::size_t found = bytes.size() - (*header)->size;
  if (found != expected) return fail(pixel_count_mismatch(found, **header));

  RgbImage image;
  image.width = (*header)->width;
  image.height = (*header)->height;
  // Moves the samples to the front of the same buffer: no allocation.
  bytes.erase(0, (*header)->size);
  image.pixels = std::move(bytes);
  return image;
}

}  // namespace lumencrop
