// The command line: one capture mode and the options that adjust a run.
#pragma once

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "capture/mode.h"
#include "capture_choice.h"
#include "compositor/geometry.h"
#include "image_type.h"
#include "paths.h"
#include "png_encoder_choice.h"

namespace lumencrop {

struct Cli {
  Mode mode = Mode::region;
  bool clipboard_only = false;
  bool silent = false;
  bool freeze = false;
  bool cursor = false;
  std::optional<Path> output_dir{};                 // raw bytes, never empty
  std::optional<std::string> filename{};            // UTF-8, may be empty
  std::optional<Path> config{};                     // raw bytes, never empty
  std::optional<std::chrono::nanoseconds> delay{};  // 0 to 600 s; never with freeze
  bool raw = false;                                 // the PNG on standard output only
  bool print_path = false;                          // the saved file's path on standard output
  bool edit = false;                                // open the saved file with edit_command
  bool window_only = false;                         // window modes: the window alone
  std::optional<std::string> monitor{};             // output mode: this monitor, no click
  bool menu = false;                                // window and output modes: chosen by name
  std::optional<Geometry> geometry{};               // region mode: this rectangle, no slurp
  bool last_region = false;                         // region mode: the remembered rectangle
  bool ocr = false;                                 // the shot's text instead of the image
  bool qr = false;                                  // the shot's codes instead of the image
  std::optional<ImageType> image_type{};            // replaces the configured type
  std::optional<PngEncoderChoice> png_encoder{};    // replaces the configured encoder
  std::optional<CaptureChoice> capture{};           // replaces the configured backend
  bool check_config = false;  // show the configuration as read instead of capturing; no mode
  bool record = false;        // a screen recording instead of a shot
  bool audio = false;         // the recording with sound
  bool stop = false;          // stop the recording in progress; no mode
};

struct CommandLineDefinition;

// Parses the process arguments (the program's path first) by `definition`'s
// options and rules. Help and version go to `out`, usage errors to `err`; in
// those cases the result is the exit status the process must end with (0 or
// 2) instead of a Cli.
tl::expected<Cli, int> parse_command_line(const std::vector<std::string>& args,
                                          const CommandLineDefinition& definition,
                                          std::ostream& out, std::ostream& err);

}  // namespace lumencrop
