// Command-line values the capture driver weighs against the configuration.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "compositor/geometry.h"
#include "image_type.h"
#include "paths.h"

namespace lumencrop {

struct CaptureOverrides {
  std::optional<Path> output_dir;       // replaces save_dir when present
  std::optional<std::string> filename;  // replaces the dated name when present
  bool clipboard_only = false;
  bool silent = false;                            // ORed with the configuration's
  bool freeze = false;                            // ORed with the configuration's
  bool cursor = false;                            // ORed with the configuration's
  std::optional<std::chrono::nanoseconds> delay;  // turns the freeze off when present
  bool raw = false;                               // the PNG on standard output, nothing else
  bool print_path = false;                        // the saved path on standard output at the end
  bool edit = false;                              // the saved file handed to edit_command
  bool window_only = false;                       // ORed with the configuration's
  std::optional<std::string> monitor;             // output mode: this monitor, no click
  std::optional<Geometry> geometry;               // region mode: this rectangle, no slurp
  std::optional<ImageType> image_type;            // replaces the configured type
};

}  // namespace lumencrop
