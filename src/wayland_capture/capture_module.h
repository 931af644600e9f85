// What lumencrop and its Wayland capture module agree on. The backend lives
// in a module of its own, loaded only when a shot asks for lumencrop's own
// capture, so that every other run starts without loading libwayland-client.
// Both sides pass C++ values, so a module is used only when it comes from
// the same build as the program (its `build` matches).
#pragma once

#include <cstddef>

#include "wayland_capture/wayland_capture.h"

namespace lumencrop {

// The module's file name: beside the program in a build tree, in the
// package's own folder under the library folder once installed.
inline constexpr const char* CAPTURE_MODULE_FILE = "lumencrop-wayland-capture.so";

// The one symbol the module exports.
inline constexpr const char* CAPTURE_MODULE_ENTRY = "lumencrop_wayland_capture_module";

struct CaptureModule {
  const char* build;         // capture_module_build() of the module's build
  std::size_t request_size;  // sizeof(WaylandCaptureRequest) there
  std::size_t outcome_size;  // sizeof the capture's result there
  Result<std::variant<WaylandPicture, UseGrim>> (*capture)(const WaylandCaptureRequest& request);
};

using CaptureModuleEntry = const CaptureModule* (*)();

// What names one build: the version and the compiler that built it.
constexpr const char* capture_module_build() {
  return "lumencrop " LUMENCROP_VERSION " " __VERSION__;
}

}  // namespace lumencrop
