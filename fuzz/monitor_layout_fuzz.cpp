// The monitor layout from a `monitors` answer and the clamp of a rectangle to
// it. Input: a rectangle text on the first line, the JSON answer after it.
// The box holds every monitor's corner, its right and bottom edges are those
// of an independent computation, and a rectangle that starts inside the box
// is cut so that it ends inside it too.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "compositor/geometry.h"
#include "compositor/json_values.h"
#include "compositor/layout.h"
#include "compositor/monitor.h"
#include "fuzz_check.h"

namespace {

using namespace lumencrop;
// Sums of two 64-bit values without overflow; __extension__ keeps -Wpedantic
// quiet about the non-standard type.
__extension__ typedef __int128 Wide;

// A monitor's logical extent worked out apart from the program: the pixel
// size divided by the scale in double, rounded half away from zero by hand,
// then held to the 64-bit range in 128-bit arithmetic.
Wide logical_extent(double pixels, double scale) {
  const double quotient = pixels / scale;
  if (std::isnan(quotient)) return 0;
  constexpr double beyond = 0x1p100;  // far outside the 64-bit range
  if (quotient >= beyond) return INT64_MAX;
  if (quotient <= -beyond) return INT64_MIN;
  const double whole = std::trunc(quotient);
  // Exact: a double and its integer part are close enough to subtract.
  const double fraction = quotient - whole;
  Wide rounded = static_cast<Wide>(whole);
  if (fraction >= 0.5) rounded += 1;
  if (fraction <= -0.5) rounded -= 1;
  return rounded;
}

std::int64_t held_to_64_bits(Wide value) {
  if (value > INT64_MAX) return INT64_MAX;
  if (value < INT64_MIN) return INT64_MIN;
  return static_cast<std::int64_t>(value);
}

void check_bounds(const nlohmann::json& monitors, const LayoutBounds& bounds) {
  bool left_seen = false;
  bool top_seen = false;
  std::int64_t right = INT64_MIN;
  std::int64_t bottom = INT64_MIN;
  for (const auto& monitor : monitors) {
    const std::int64_t x = integer_at(monitor, {"x"}).value_or(0);
    const std::int64_t y = integer_at(monitor, {"y"}).value_or(0);
    FUZZ_REQUIRE(bounds.left <= x && bounds.top <= y);
    left_seen = left_seen || bounds.left == x;
    top_seen = top_seen || bounds.top == y;

    double width = number_at(monitor, {"width"}).value_or(0.0);
    double height = number_at(monitor, {"height"}).value_or(0.0);
    const double scale = number_at(monitor, {"scale"}).value_or(1.0);
    // The quarter turns are the odd transforms, negative ones included.
    if (integer_at(monitor, {"transform"}).value_or(0) % 2 != 0) std::swap(width, height);
    const Wide logical_width = held_to_64_bits(logical_extent(width, scale));
    const Wide logical_height = held_to_64_bits(logical_extent(height, scale));
    right = std::max(right, held_to_64_bits(Wide{x} + logical_width));
    bottom = std::max(bottom, held_to_64_bits(Wide{y} + logical_height));
  }
  FUZZ_REQUIRE(left_seen && top_seen);
  FUZZ_REQUIRE(bounds.right == right && bounds.bottom == bottom);
}

void check_clamp(const Geometry& rectangle, const LayoutBounds& bounds) {
  const Geometry clamped = clamp_to_bounds(rectangle, bounds);
  // Never grows, never starts left of or above the box.
  FUZZ_REQUIRE(clamped.width <= rectangle.width || rectangle.x < bounds.left);
  FUZZ_REQUIRE(clamped.height <= rectangle.height || rectangle.y < bounds.top);
  FUZZ_REQUIRE(clamped.x == std::max(rectangle.x, bounds.left));
  FUZZ_REQUIRE(clamped.y == std::max(rectangle.y, bounds.top));
  if (rectangle.x >= bounds.left && rectangle.x < bounds.right) {
    FUZZ_REQUIRE(Wide{clamped.x} + clamped.width <= bounds.right);
    FUZZ_REQUIRE(clamped.width == rectangle.width || clamped.width >= 0);
  }
  if (rectangle.y >= bounds.top && rectangle.y < bounds.bottom) {
    FUZZ_REQUIRE(Wide{clamped.y} + clamped.height <= bounds.bottom);
    FUZZ_REQUIRE(clamped.height == rectangle.height || clamped.height >= 0);
  }
  // A rectangle already inside the box comes back unchanged.
  if (rectangle.x >= bounds.left && rectangle.y >= bounds.top &&
      Wide{rectangle.x} + rectangle.width <= bounds.right &&
      Wide{rectangle.y} + rectangle.height <= bounds.bottom) {
    FUZZ_REQUIRE(clamped == rectangle);
  }
  const auto reparsed = parse_geometry(format_geometry(clamped));
  FUZZ_REQUIRE(reparsed && *reparsed == clamped);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text = lumencrop::fuzz::as_text(data, size);
  const auto newline = text.find('\n');
  if (newline == std::string_view::npos) return 0;
  const auto rectangle = parse_geometry(text.substr(0, newline));
  const auto monitors = decode_json(text.substr(newline + 1));
  if (!monitors) return 0;

  const auto decoded = decode_monitors(*monitors);
  if (!monitors->is_array()) {
    FUZZ_REQUIRE(!decoded && decoded.error().message() == "monitors not an array");
    return 0;
  }
  FUZZ_REQUIRE(decoded && decoded->size() == monitors->size());
  const auto bounds = layout_bounds(*decoded);
  if (monitors->empty()) {
    FUZZ_REQUIRE(!bounds);
    return 0;
  }
  FUZZ_REQUIRE(bounds.has_value());
  check_bounds(*monitors, *bounds);

  // The monitors' own corners and the given rectangle.
  if (rectangle) check_clamp(*rectangle, *bounds);
  check_clamp({bounds->left, bounds->top, 1, 1}, *bounds);
  check_clamp({bounds->left, bounds->top, INT64_MAX, INT64_MAX}, *bounds);
  check_clamp({INT64_MIN, INT64_MIN, INT64_MAX, INT64_MAX}, *bounds);
  return 0;
}
