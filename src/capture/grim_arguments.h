// grim's command line, built in one place: the options that shape the
// image come before the rectangle and the destination.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumencrop {

// How grim renders the image.
struct GrimOptions {
  bool cursor = false;           // draw the pointer into the image ("-c")
  std::optional<int> png_level;  // "-l LEVEL", 0 to 9; grim's own default when absent
};

// [-c] [-l LEVEL] -g GEOMETRY DESTINATION, where DESTINATION is a path or
// "-" for standard output.
std::vector<std::string> grim_arguments(const GrimOptions& options, std::string_view geometry,
                                        std::string destination);

}  // namespace lumencrop
