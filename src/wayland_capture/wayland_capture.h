// lumencrop taking the picture itself, as a client of the compositor's
// capture protocols (ext-image-copy-capture-v1): the outputs under a
// rectangle, put together at their one scale, or the window itself for a
// window alone. Where it cannot give
// grim's pixels it says why, and grim takes the shot.
#pragma once

#include <chrono>
#include <string>
#include <variant>

#include "base/error.h"
#include "compositor/geometry.h"
#include "image/ppm_image.h"
#include "wayland_capture/session_answers.h"

namespace lumencrop {

// A window by its ext-foreign-toplevel-list-v1 identifier.
struct ToplevelIdentifier {
  std::string id;
};

struct WaylandCaptureRequest {
  // A rectangle of the layout in logical pixels, or one window.
  std::variant<Geometry, ToplevelIdentifier> target;
  bool cursor = false;  // the compositor paints the pointer in
  std::chrono::milliseconds time_limit{60000};
};

// The picture and its scale (physical pixels a logical one), where known.
struct WaylandPicture {
  RgbImage image;
  double scale = 1;
};

// Connects to WAYLAND_DISPLAY, captures, and disconnects: the buffer is
// unmapped and every object and the connection gone on every path. In the
// program this loads the module that holds the backend and calls its own
// (capture_module_loader.cpp); a static-runtime build links it in. An
// error is a capture that failed (the compositor refused, the time limit
// passed, the connection broke); UseGrim a shot lumencrop cannot take as
// grim would.
Result<std::variant<WaylandPicture, UseGrim>> capture_with_wayland(
    const WaylandCaptureRequest& request);

}  // namespace lumencrop
