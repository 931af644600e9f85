// Capturing the rectangle with grim and delivering the image: saved and
// copied to the clipboard, piped straight into wl-copy, or written to our
// standard output.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "capture/grim_arguments.h"
#include "delivery/capture_outcome.h"
#include "error.h"
#include "paths.h"

namespace lumencrop {

// Where a saving run puts the image.
struct SaveTarget {
  Path save_dir;
  // The file name the user gave, used and replaced as it is; or the dated
  // name, which is only taken while free.
  Path file_path;
  // Set for a dated name: the date part, from which the numbered names
  // tried after a taken one are made.
  std::optional<std::string> date{};
  std::string_view extension = "png";  // of the dated names
};

// The tries after a taken dated name: "-1" up to this.
inline constexpr unsigned MAX_NAME_NUMBER = 1000;

// Creates the save directory with its parents unless clipboard_only. A
// dated name is claimed before grim writes (the first of the name and its
// numbered forms that is free) and removed again when grim fails to fill it.
// The source is handed to grim unread; the clipboard is offered the image
// as the rendering's type.
Result<CaptureOutcome> capture_image(const Shot& shot, bool clipboard_only,
                                     const SaveTarget& target);

// grim writes the image onto our standard output and nowhere else; judged
// by its exit status as when saving.
Status capture_to_standard_output(const Shot& shot);

// The PNG of the shot in memory (the rendering's type is taken as PNG),
// from grim's standard output or from lumencrop's encoder, within the
// shot's time limit: for a program that reads it.
Result<std::string> capture_png(Shot shot);

// `text` offered on the clipboard as UTF-8 text.
Status copy_text(std::string_view text);

}  // namespace lumencrop
