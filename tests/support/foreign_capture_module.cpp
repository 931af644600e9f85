// A capture module as another build of lumencrop would leave it: the entry
// the program looks up, naming a build that is not the program's. The
// program must refuse it without calling its capture.
#include "wayland_capture/capture_module.h"

extern "C" __attribute__((visibility("default"))) const lumencrop::CaptureModule*
lumencrop_wayland_capture_module() {
  static const lumencrop::CaptureModule module{
      .build = "lumencrop 0.0.1 another compiler",
      .request_size = sizeof(lumencrop::WaylandCaptureRequest),
      .outcome_size =
          sizeof(lumencrop::Result<std::variant<lumencrop::WaylandPicture, lumencrop::UseGrim>>),
      .capture = nullptr};
  return &module;
}
