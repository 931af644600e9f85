// Settling a run's settings.
#include "settings/settle.h"

#include <optional>
#include <utility>

#include "logging/logger.h"

namespace lumencrop {

namespace {

// Where the shot goes, from the options the command line lets stand
// together: --raw, --clipboard-only and a reader never meet a file's
// hand-offs, and a recording is always a file.
Destination destination_of(const Settings& given, bool reading) {
  if (given.raw) return ToStandardOutput{};
  FileNaming naming{
      .save_dir = given.save_dir, .file_name = given.file_name, .date_format = given.date_format};
  // The text read from a shot names no file, not even one it would have.
  if (reading) return ToClipboard{};
  if (given.clipboard_only) return ToClipboard{.would_be = std::move(naming)};
  return ToFile{.naming = std::move(naming),
                .print_path = given.print_path,
                .edit = given.edit,
                .edit_command = given.edit_command};
}

}  // namespace

Result<RunSettings> settle(const Settings& config, const Cli& cli) {
  // The command line's options over the configuration's keys, each as its
  // row says (a switch turns its field on, a value replaces it); what
  // follows are the rules between settings.
  const Settings given = cli.applied_to(config);
  if (given.edit && given.edit_command.empty())
    return fail("--edit needs edit_command in the configuration");

  // A delayed shot shows the live screen. The command line never asks for
  // both, so only the configuration's freeze gives way here.
  const bool delayed = given.delay.has_value();
  if (delayed && config.freeze)
    log_event(Level::info, CAPTURE_TARGET, "freeze skipped: a delayed shot shows the live screen");
  // The configuration's key means nothing to the modes without a window.
  // A recorder takes a rectangle or a monitor, never a window by itself.
  const bool window_mode = mode_info(cli.mode).window && !given.record;
  const std::optional<TextReading> reading =
      given.ocr  ? std::optional<TextReading>(TextReading{TextReader::ocr, given.ocr_languages})
      : given.qr ? std::optional<TextReading>(TextReading{TextReader::qr, {}})
                 : std::nullopt;

  return RunSettings{.mode = cli.mode,
                     .target = {.window_only = window_mode && given.window_only,
                                .monitor = given.monitor,
                                .geometry = given.geometry},
                     .menu = given.menu,
                     .menu_command = given.menu_command,
                     .delay = given.delay,
                     // A recording shows the live screen.
                     .freeze = given.freeze && !delayed && !given.record,
                     .freeze_timeout = given.freeze_timeout,
                     .image = {.cursor = given.cursor,
                               .png_level = given.png_level,
                               .type = given.image_type,
                               .jpeg_quality = given.jpeg_quality,
                               .png_encoder = given.png_encoder,
                               .capture = given.capture},
                     .capture_timeout = given.capture_timeout,
                     .destination = destination_of(given, reading.has_value()),
                     .silent = given.silent,
                     .notif_timeout = given.notif_timeout,
                     .notification_actions = given.notification_actions,
                     .last_region = given.last_region,
                     .remember_region = mode_info(cli.mode).rectangle && given.remember_region,
                     .reading = reading,
                     .record = given.record,
                     .stop = cli.stop,
                     .audio = given.audio,
                     .record_command = given.record_command,
                     .record_limit = given.record_limit};
}

}  // namespace lumencrop
