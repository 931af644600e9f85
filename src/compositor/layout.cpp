// Monitor layout arithmetic and the rectangle clamp.
#include "compositor/layout.h"

#include <algorithm>
#include <cmath>

#include "compositor/json_values.h"

namespace lumencrop {

namespace {

using Limits = std::numeric_limits<std::int64_t>;

std::int64_t saturate(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; the largest int64 is not.
  constexpr double two_to_63 = 9223372036854775808.0;
  if (value >= two_to_63) return Limits::max();
  if (value < -two_to_63) return Limits::min();
  return static_cast<std::int64_t>(value);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? Limits::max() : Limits::min();
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t difference;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? Limits::max() : Limits::min();
}

// Whether start + extent lies beyond edge, decided on the true sum: a sum
// saturated at the largest value would pass for a rectangle ending exactly
// at an edge there.
bool ends_past(std::int64_t start, std::int64_t extent, std::int64_t edge) {
  std::int64_t end;
  if (__builtin_add_overflow(start, extent, &end)) return extent > 0;
  return end > edge;
}

}  // namespace

std::pair<std::int64_t, std::int64_t> logical_size(double width, double height, double scale,
                                                   std::int64_t transform) {
  // Odd transforms are the quarter turns, flipped or not.
  if ((transform & 1) != 0) std::swap(width, height);
  return {saturate(std::round(width / scale)), saturate(std::round(height / scale))};
}

Result<LayoutBounds> layout_bounds(const nlohmann::json& monitors) {
  if (!monitors.is_array()) return fail("monitors not an array");
  if (monitors.empty()) return fail("no monitors");
  LayoutBounds bounds;
  for (const auto& monitor : monitors) {
    // A non-object entry has every key absent: a 0 by 0 monitor at 0,0.
    const std::int64_t x = integer_at(monitor, {"x"}).value_or(0);
    const std::int64_t y = integer_at(monitor, {"y"}).value_or(0);
    const auto [width, height] = logical_size(number_at(monitor, {"width"}).value_or(0.0),
                                              number_at(monitor, {"height"}).value_or(0.0),
                                              number_at(monitor, {"scale"}).value_or(1.0),
                                              integer_at(monitor, {"transform"}).value_or(0));
    bounds.left = std::min(bounds.left, x);
    bounds.top = std::min(bounds.top, y);
    bounds.right = std::max(bounds.right, saturating_add(x, width));
    bounds.bottom = std::max(bounds.bottom, saturating_add(y, height));
  }
  return bounds;
}

Geometry bounds_geometry(const LayoutBounds& bounds) {
  return {bounds.left, bounds.top, saturating_sub(bounds.right, bounds.left),
          saturating_sub(bounds.bottom, bounds.top)};
}

Geometry clamp_to_bounds(Geometry g, const LayoutBounds& bounds) {
  // The order matters: the left and top steps test the x and y as parsed.
  if (ends_past(g.x, g.width, bounds.right)) g.width = saturating_sub(bounds.right, g.x);
  if (ends_past(g.y, g.height, bounds.bottom)) g.height = saturating_sub(bounds.bottom, g.y);
  if (g.x < bounds.left) {
    g.width = saturating_add(g.width, saturating_sub(g.x, bounds.left));
    g.x = bounds.left;
  }
  if (g.y < bounds.top) {
    g.height = saturating_add(g.height, saturating_sub(g.y, bounds.top));
    g.y = bounds.top;
  }
  return g;
}

}  // namespace lumencrop
