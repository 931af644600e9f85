// Monitor layout arithmetic and the rectangle clamp.
#include "compositor/layout.h"

#include <algorithm>
#include <cmath>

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

Result<Geometry> monitor_rectangle(const Monitor& monitor) {
  if (!monitor.pixel_width) return fail("missing width");
  if (!monitor.pixel_height) return fail("missing height");
  const auto [width, height] =
      logical_size(*monitor.pixel_width, *monitor.pixel_height, monitor.scale, monitor.transform);
  return Geometry{monitor.x, monitor.y, width, height};
}

Result<LayoutBounds> layout_bounds(const std::vector<Monitor>& monitors) {
  if (monitors.empty()) return fail("no monitors");
  LayoutBounds bounds;
  for (const Monitor& monitor : monitors) {
    // Unlike a selected monitor, one that only widens the box may lack a
    // size: it adds its corner and nothing more.
    const auto [width, height] =
        logical_size(monitor.pixel_width.value_or(0.0), monitor.pixel_height.value_or(0.0),
                     monitor.scale, monitor.transform);
    bounds.left = std::min(bounds.left, monitor.x);
    bounds.top = std::min(bounds.top, monitor.y);
    bounds.right = std::max(bounds.right, saturating_add(monitor.x, width));
    bounds.bottom = std::max(bounds.bottom, saturating_add(monitor.y, height));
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
