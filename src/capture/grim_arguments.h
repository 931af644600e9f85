// grim's command line, built in one place: the options that shape the
// image come before what is captured and the destination.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "image_type.h"

namespace lumencrop {

// How grim renders the image.
struct GrimOptions {
  bool cursor = false;                // draw the pointer into the image ("-c")
  std::optional<int> png_level{};     // "-l LEVEL", 0 to 9, PNG only; grim's own when absent
  ImageType type = ImageType::png;    // "-t TYPE" unless PNG, grim's default
  std::optional<int> jpeg_quality{};  // "-q N", 0 to 100, JPEG only; grim's own when absent
};

// What grim captures: a rectangle of the layout in logical coordinates
// ("-g X,Y WxH"), or one window alone by its toplevel identifier ("-T ID"),
// drawn as the application drew it, whatever covers it.
struct GrimSource {
  enum class Kind { rectangle, toplevel };
  Kind kind = Kind::rectangle;
  std::string value;  // "X,Y WxH" or the identifier

  friend bool operator==(const GrimSource&, const GrimSource&) = default;
};

// [-c] [-t TYPE [-q N]] [-l LEVEL] (-g GEOMETRY | -T ID) DESTINATION, where
// DESTINATION is a path or "-" for standard output.
std::vector<std::string> grim_arguments(const GrimOptions& options, const GrimSource& source,
                                        std::string destination);

}  // namespace lumencrop
