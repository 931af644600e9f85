// The standing settings read from config.toml, and where that file is.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture_choice.h"
#include "config/decode_notes.h"
#include "environment.h"
#include "error.h"
#include "image_type.h"
#include "paths.h"
#include "png_encoder_choice.h"

namespace lumencrop {

struct ConfigKey;

// Each field holds its built-in value until the file sets it; the save
// folder's comes from the disk (see defaults).
struct Config {
  Path save_dir{};                              // where saved screenshots go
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

  // Every setting at its built-in value, the save folder found on the disk
  // ("Screenshots" in the pictures folder, ...).
  static Config defaults(const Environment& env);

  // The settings in the TOML file at `path` read by `keys`, each key the
  // file leaves out as in `defaults`. A file that cannot be found gives the
  // defaults; one that cannot be read or decoded is an error ("reading {}"
  // or "parsing {}" with the reason as cause). `env` gives the home
  // directory that "~" in save_dir stands for.
  static Result<Config> load(const Path& path, Config defaults, std::span<const ConfigKey> keys,
                             const Environment& env);

  friend bool operator==(const Config&, const Config&) = default;
};

// A configuration as load reads it, with what the reading found.
struct LoadedConfig {
  Config config;
  bool found = false;  // a file was read (else every key has its default)
  DecodeNotes notes{};
};

// As Config::load, keeping what decoding found.
Result<LoadedConfig> inspect_config(const Path& path, Config defaults,
                                    std::span<const ConfigKey> keys, const Environment& env);

// The configuration directory's "lumencrop/config.toml", or the relative
// ".config/lumencrop/config.toml" when no configuration directory is known.
Path default_config_path(const Environment& env);

}  // namespace lumencrop
