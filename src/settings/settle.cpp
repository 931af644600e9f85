// Settling a run's settings.
#include "settings/settle.h"

#include "logging/logger.h"

namespace lumencrop {

Result<RunSettings> settle(const Config& config, const Cli& cli) {
  if (cli.edit && config.edit_command.empty())
    return fail("--edit needs edit_command in the configuration");

  // A delayed shot shows the live screen. The command line never asks for
  // both, so only the configuration's freeze gives way here.
  const bool delayed = cli.delay.has_value();
  if (delayed && config.freeze)
    log_event(Level::info, CAPTURE_TARGET, "freeze skipped: a delayed shot shows the live screen");
  // The configuration's key means nothing to the modes without a window.
  // A recorder takes a rectangle or a monitor, never a window by itself.
  const bool window_mode =
      (cli.mode == Mode::window || cli.mode == Mode::active_window) && !cli.record;

  return RunSettings{
      .mode = cli.mode,
      .target = {.window_only = window_mode && (cli.window_only || config.window_only),
                 .monitor = cli.monitor,
                 .geometry = cli.geometry},
      .menu = cli.menu,
      .menu_command = config.menu_command,
      .delay = cli.delay,
      // A recording shows the live screen.
      .freeze = (cli.freeze || config.freeze) && !delayed && !cli.record,
      .freeze_timeout = config.freeze_timeout,
      .grim = {.cursor = cli.cursor || config.cursor,
               .png_level = config.png_level,
               .type = cli.image_type.value_or(config.image_type),
               .jpeg_quality = config.jpeg_quality,
               .png_encoder = cli.png_encoder.value_or(config.png_encoder),
               .capture = cli.capture.value_or(config.capture)},
      .capture_timeout = config.capture_timeout,
      .raw = cli.raw,
      .clipboard_only = cli.clipboard_only,
      .save_dir = cli.output_dir.value_or(config.save_dir),
      .file_name = cli.filename,
      .date_format = config.date_format,
      .silent = cli.silent || config.silent,
      .notif_timeout = config.notif_timeout,
      .notification_actions = config.notification_actions,
      .edit = cli.edit,
      .edit_command = config.edit_command,
      .print_path = cli.print_path,
      .last_region = cli.last_region,
      .remember_region = cli.mode == Mode::region && config.remember_region,
      .reading =
          cli.ocr  ? std::optional<TextReading>(TextReading{TextReader::ocr, config.ocr_languages})
          : cli.qr ? std::optional<TextReading>(TextReading{TextReader::qr, {}})
                   : std::nullopt,
      .record = cli.record,
      .stop = cli.stop,
      .audio = cli.audio,
      .record_command = config.record_command,
      .record_limit = config.record_limit};
}

}  // namespace lumencrop
