// The backend's stand-in in a build without libwayland-client or the
// protocol descriptions: every shot goes to grim.
#include "wayland_capture/wayland_capture.h"

namespace lumencrop {

Result<std::variant<WaylandPicture, UseGrim>> capture_with_wayland(
    const WaylandCaptureRequest& /*request*/) {
  return std::variant<WaylandPicture, UseGrim>{
      UseGrim{"this lumencrop was built without its Wayland capture backend"}};
}

}  // namespace lumencrop
