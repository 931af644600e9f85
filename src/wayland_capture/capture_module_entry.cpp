// The Wayland capture module's entry: the one symbol the program looks up
// after loading it. Everything else in the module stays hidden, so its
// copies of shared code never stand in for the program's.
#include "wayland_capture/capture_module.h"

extern "C" __attribute__((visibility("default"))) const lumencrop::CaptureModule*
lumencrop_wayland_capture_module() {
  static const lumencrop::CaptureModule module{
      .build = lumencrop::capture_module_build(),
      .request_size = sizeof(lumencrop::WaylandCaptureRequest),
      .outcome_size =
          sizeof(lumencrop::Result<std::variant<lumencrop::WaylandPicture, lumencrop::UseGrim>>),
      .capture = &lumencrop::capture_with_wayland};
  return &module;
}
