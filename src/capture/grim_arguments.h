// grim's command line, built in one place: the options that shape the
// image come before what is captured and the destination.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "compositor/geometry.h"
#include "image/capture_choice.h"
#include "image/image_type.h"
#include "image/png_encoder_choice.h"

namespace lumencrop {

// How the image is rendered: what grim draws and writes, and whether a PNG
// is written by grim or by lumencrop's own encoder from grim's pixels.
struct ImageOptions {
  bool cursor = false;                // draw the pointer into the image ("-c")
  std::optional<int> png_level{};     // "-l LEVEL", 0 to 9, PNG only; grim's own when absent
  ImageType type = ImageType::png;    // "-t TYPE" unless PNG, grim's default
  std::optional<int> jpeg_quality{};  // "-q N", 0 to 100, JPEG only; grim's own when absent
  // With lumencrop, a PNG is written from the pixels of grim's "-t ppm" on
  // its standard output, and png_level is our deflate level, not grim's.
  PngEncoderChoice png_encoder = PngEncoderChoice::grim;
  // With lumencrop, a PNG or PPM is taken by lumencrop itself where the
  // compositor allows it; grim's arguments then go unused.
  CaptureChoice capture = CaptureChoice::grim;
};

// Whether lumencrop writes this PNG itself.
inline bool encodes_png_itself(const ImageOptions& options) {
  return options.type == ImageType::png && options.png_encoder == PngEncoderChoice::lumencrop;
}

// slurp's answer in the region and output modes, handed to grim as slurp
// printed it ("-g TEXT"): grim judges it, not we.
struct SelectedText {
  std::string text;

  friend bool operator==(const SelectedText&, const SelectedText&) = default;
};

// One window alone by its toplevel identifier ("-T ID"), drawn as the
// application drew it, whatever covers it.
struct Toplevel {
  std::string id;
  // The window's width in logical pixels, where the compositor told it: how
  // many of grim's pixels make one tells the shot's scale.
  std::optional<std::int64_t> logical_width{};

  friend bool operator==(const Toplevel&, const Toplevel&) = default;
};

// What grim captures: a rectangle of the layout in logical coordinates
// ("-g X,Y WxH", written only here), slurp's answer, or one window.
using GrimSource = std::variant<Geometry, SelectedText, Toplevel>;

// One run of grim: what it captures, how it renders it, and how long it may
// take before it is ended and the run fails.
struct Shot {
  GrimSource source;
  ImageOptions rendering;
  std::chrono::milliseconds time_limit{60000};
};

// [-c] [-t TYPE [-q N]] [-l LEVEL] (-g GEOMETRY | -T ID) DESTINATION, where
// DESTINATION is a path (as an operand: see operand_path) or "-" for
// standard output; "-t ppm" and no "-l" when lumencrop writes the PNG.
std::vector<std::string> grim_arguments(const Shot& shot, std::string destination);

// The width of what grim captures in logical pixels, where it is known.
std::optional<std::int64_t> logical_width(const GrimSource& source);

// The source as the debug log names it: "geometry: X,Y WxH" or "window: ID".
std::string describe_source(const GrimSource& source);

}  // namespace lumencrop
