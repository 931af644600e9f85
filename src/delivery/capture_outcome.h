// What became of a captured image: copied only, or saved (and copied); or
// a recording saved (its path copied).
#pragma once

#include "base/paths.h"

namespace lumencrop {

struct CaptureOutcome {
  enum class Kind { copied_only, saved, recorded };
  Kind kind = Kind::copied_only;
  Path saved_path{};  // where the image or recording was saved; empty when copied only
};

}  // namespace lumencrop
