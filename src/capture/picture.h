// Taking the picture: grim writing the saved file itself, grim's bytes
// through this process, or grim's PPM made into a PNG by lumencrop's own
// encoder. The one place that asks who encodes; whatever way it was taken,
// the picture is judged here, before anything is shown or copied: grim
// ended well, in time, and wrote an image.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "base/paths.h"
#include "capture/grim_arguments.h"
#include "process/program_run.h"
#include "save_file/saved_file.h"

namespace lumencrop {

// The picture in hand: its bytes, or the file grim saved it in.
struct Picture {
  std::string bytes{};
  // Set when grim wrote the image into the saved file itself.
  std::optional<Path> saved{};
  // lumencrop wrote the PNG itself: the screen was done with once grim's
  // pixels had arrived.
  bool encoded_here = false;
};

// What the picture is taken for: where grim may save it itself, and where
// grim's own messages go when its image comes through us.
struct PictureRequest {
  // A saving run's file: grim writes into it unless lumencrop encodes the
  // PNG itself.
  const SaveTarget* save = nullptr;
  Stdio grim_errors = Stdio::inherit;
};

// Runs grim within the shot's time limit. A grim that fails, is ended or
// writes nothing leaves nothing behind: no file it began, and a file the
// user had under that name as it was.
Result<Picture> take_picture(const Shot& shot, const PictureRequest& request);

}  // namespace lumencrop
