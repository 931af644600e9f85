// Capturing the rectangle with grim and delivering the image: saved and
// copied to the clipboard, or piped straight into wl-copy.
#pragma once

#include <string_view>

#include "error.h"
#include "paths.h"

namespace lumencrop {

struct CaptureOutcome {
  enum class Kind { copied_only, saved };
  Kind kind = Kind::copied_only;
};

// Creates `save_dir` with its parents unless clipboard_only. The geometry
// text is handed to grim unread.
Result<CaptureOutcome> capture_image(std::string_view geometry, bool clipboard_only,
                                     const Path& save_dir, const Path& file_path);

}  // namespace lumencrop
