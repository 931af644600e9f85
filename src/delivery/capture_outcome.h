// What became of a captured image: copied only, or saved (and copied).
#pragma once

#include "paths.h"

namespace lumencrop {

struct CaptureOutcome {
  enum class Kind { copied_only, saved };
  Kind kind = Kind::copied_only;
  Path saved_path{};  // where the image was saved; empty unless saved
};

}  // namespace lumencrop
