// The monitor layout: each monitor's logical size and the bounding box of
// all monitors, to which selected rectangles are cut back.
#pragma once

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "compositor/geometry.h"
#include "compositor/monitor.h"

namespace lumencrop {

// A monitor's size in logical coordinates from its pixel size: rotated by an
// odd transform, divided by the scale, rounded half away from zero and
// saturated to 64 bits (NaN gives 0). {width, height}.
std::pair<std::int64_t, std::int64_t> logical_size(double width, double height, double scale,
                                                   std::int64_t transform);

// Bounding box of all monitors; right and bottom are exclusive edges. The
// start values make any monitor replace them.
struct LayoutBounds {
  std::int64_t left = std::numeric_limits<std::int64_t>::max();
  std::int64_t top = std::numeric_limits<std::int64_t>::max();
  std::int64_t right = std::numeric_limits<std::int64_t>::min();
  std::int64_t bottom = std::numeric_limits<std::int64_t>::min();

  friend bool operator==(const LayoutBounds&, const LayoutBounds&) = default;
};

// A monitor's rectangle in logical coordinates: what a click on it in slurp
// gives. Fails with "missing width" or "missing height" when the answer gave
// no pixel size to measure.
Result<Geometry> monitor_rectangle(const Monitor& monitor);

// The box around every monitor; one without a pixel width or height spans
// nothing that way. Fails with "no monitors" for an empty list, whose box
// would have no extent to clamp to.
Result<LayoutBounds> layout_bounds(const std::vector<Monitor>& monitors);

// The box itself as a rectangle; an extent past the 64-bit range saturates.
Geometry bounds_geometry(const LayoutBounds& bounds);

// `geometry` cut back to `bounds`: right and bottom edges first, then left
// and top. Sums at the 64-bit limits saturate.
Geometry clamp_to_bounds(Geometry geometry, const LayoutBounds& bounds);

}  // namespace lumencrop
