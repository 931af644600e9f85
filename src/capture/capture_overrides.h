// Command-line values the capture driver weighs against the configuration.
#pragma once

#include <optional>
#include <string>

#include "paths.h"

namespace lumencrop {

struct CaptureOverrides {
  std::optional<Path> output_dir;       // replaces save_dir when present
  std::optional<std::string> filename;  // replaces the dated name when present
  bool clipboard_only = false;
  bool silent = false;  // ORed with the configuration's
  bool freeze = false;  // ORed with the configuration's
};

}  // namespace lumencrop
