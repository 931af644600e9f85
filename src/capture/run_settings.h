// Everything one run does, decided before it starts: the driver and its
// steps read these and nothing else of the configuration or the command
// line.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/destination.h"
#include "capture/grim_arguments.h"
#include "capture/mode.h"
#include "capture/selection.h"
#include "reading/shot_text.h"

namespace lumencrop {

struct RunSettings {
  Mode mode = Mode::region;
  TargetRequest target{};  // window_only is set only in the window modes
  // Window and output modes: the target chosen from a menu; menu_command,
  // when set, is that menu.
  bool menu = false;
  std::vector<std::string> menu_command{};
  // The wait before the shot; with it the screen is never frozen.
  std::optional<std::chrono::nanoseconds> delay{};
  bool freeze = false;
  // How long a freeze may take to show before the run goes on without it.
  std::chrono::milliseconds freeze_timeout{};
  ImageOptions image{};  // pointer, compression, type, quality and who encodes a PNG
  // How long grim may take before it is ended and the run fails.
  std::chrono::milliseconds capture_timeout{};

  // Where the shot goes; the text read from a shot goes to standard
  // output or the clipboard.
  Destination destination{};

  bool silent = false;                // no notification
  std::uint32_t notif_timeout = 0;    // milliseconds
  bool notification_actions = false;  // a saved shot's notification offers actions

  // Region mode: capture the remembered rectangle instead of selecting;
  // keep the rectangle of a successful shot for that.
  bool last_region = false;
  bool remember_region = false;

  // The shot's text (tesseract) or codes (zbarimg) instead of the image,
  // read in front of the destination: the clipboard, or standard output
  // with raw. No file.
  std::optional<TextReading> reading{};

  // A recording of the target instead of a shot, into a dated ".mp4" (or
  // the user's name), never replacing a file; or, with stop, no capture at
  // all but the end of the recording in progress.
  bool record = false;
  bool stop = false;
  bool audio = false;                         // the recorder's "-a"
  std::vector<std::string> record_command{};  // the recorder and its leading arguments
  std::chrono::seconds record_limit{0};       // 0: it runs until stopped
};

}  // namespace lumencrop
