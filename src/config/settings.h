// Every setting of a run, each with its built-in value, in one record: the
// configuration file's keys read into it, then the command line's options
// applied over it (the settings table names each row's field here).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/environment.h"
#include "base/error.h"
#include "base/paths.h"
#include "compositor/geometry.h"
#include "image/capture_choice.h"
#include "image/image_type.h"
#include "image/png_encoder_choice.h"

namespace lumencrop {

struct ConfigKey;

// Each field holds its built-in value until the file or the command line
// sets it; the save folder's comes from the disk (see defaults).
struct Settings {
  // The configuration's keys, some with an option too.
  Path save_dir{};                              // where saved screenshots go; -o replaces it
  std::string date_format = "%Y-%m-%d-%H%M%S";  // strftime pattern for the file name stem
  std::uint32_t notif_timeout = 5000;           // milliseconds the notification stays up
  bool freeze = false;                          // freeze the screen while selecting
  // How long a freeze may take to show on every monitor before the run
  // goes on without it; 0 to 60 s.
  std::chrono::milliseconds freeze_timeout{2000};
  // How long grim may take before it is ended and the run fails; 1 s to
  // 10 min.
  std::chrono::milliseconds capture_timeout{60000};
  bool silent = false;                    // show no notification
  bool cursor = false;                    // draw the pointer into the shot
  std::optional<int> png_level{};         // PNG compression, 0 to 9; the encoder's own when absent
  ImageType image_type = ImageType::png;  // what the shot is stored as
  PngEncoderChoice png_encoder = PngEncoderChoice::grim;  // who writes a PNG shot
  CaptureChoice capture = CaptureChoice::grim;            // who takes a PNG or PPM shot
  std::optional<int> jpeg_quality{};  // grim's JPEG quality, 0 to 100; grim's own when absent
  bool window_only = false;           // window modes capture the window alone
  // The editor --edit starts, then its leading arguments; empty when unset.
  std::vector<std::string> edit_command{};
  // The menu --menu offers its choices to, then its leading arguments;
  // empty for the first of the usual menus found on PATH.
  std::vector<std::string> menu_command{};
  // A saved shot's notification offers to open it, show it in its folder
  // or edit it.
  bool notification_actions = false;
  // A region-mode shot's rectangle is kept for --last-region.
  bool remember_region = true;
  // tesseract's -l for --ocr: names of letters, digits and "_" joined by "+".
  std::string ocr_languages = "eng";
  // The screen recorder --record starts, then its leading arguments.
  std::vector<std::string> record_command{"wf-recorder"};
  // How long a recording may run before it stops by itself; 0 for no end.
  std::chrono::seconds record_limit{0};

  // The command line's options alone.
  bool clipboard_only = false;
  std::optional<std::string> file_name{};           // UTF-8, may be empty; a dated name otherwise
  std::optional<std::chrono::nanoseconds> delay{};  // 0 to 600 s; never with freeze
  bool raw = false;                                 // the PNG on standard output only
  bool print_path = false;                          // the saved file's path on standard output
  bool edit = false;                                // open the saved file with edit_command
  std::optional<std::string> monitor{};             // output mode: this monitor, no click
  bool menu = false;                                // window and output modes: chosen by name
  std::optional<Geometry> geometry{};               // region mode: this rectangle, no slurp
  bool last_region = false;                         // region mode: the remembered rectangle
  bool ocr = false;                                 // the shot's text instead of the image
  bool qr = false;                                  // the shot's codes instead of the image
  bool record = false;                              // a screen recording instead of a shot
  bool audio = false;                               // the recording with sound

  // Every setting at its built-in value, the save folder found on the disk
  // ("Screenshots" in the pictures folder, ...).
  static Settings defaults(const Environment& env);

  // `defaults` with the keys of the TOML file at `path` read by `keys`
  // over them. A file that cannot be found gives the defaults; one that
  // cannot be read or decoded is an error ("reading {}" or "parsing {}"
  // with the reason as cause). `env` gives the home directory that "~" in
  // save_dir stands for.
  static Result<Settings> load(const Path& path, Settings defaults, std::span<const ConfigKey> keys,
                               const Environment& env);

  friend bool operator==(const Settings&, const Settings&) = default;
};

}  // namespace lumencrop
