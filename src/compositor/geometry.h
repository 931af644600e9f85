// Rectangles in the compositor's logical coordinates and their text form
// "X,Y WxH", the form slurp prints and grim takes; between the two they
// travel as values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace lumencrop {

struct Geometry {
  std::int64_t x = 0;       // left edge
  std::int64_t y = 0;       // top edge
  std::int64_t width = 0;   // extent to the right of x
  std::int64_t height = 0;  // extent below y

  friend bool operator==(const Geometry&, const Geometry&) = default;
};

// "X,Y WxH", each part trimmed of surrounding whitespace; negative sizes
// parse. The error names the first part that is wrong.
Result<Geometry> parse_geometry(std::string_view text);

// The canonical text form, e.g. "10,20 300x400".
std::string format_geometry(const Geometry& geometry);

}  // namespace lumencrop
