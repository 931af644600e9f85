// The capture driver: the fixed order of a run.
#include "capture/driver.h"

#include <unistd.h>

#include <ctime>
#include <optional>

#include <fmt/format.h>

#include "capture/capture_lock.h"
#include "capture/editor.h"
#include "capture/file_name.h"
#include "capture/freeze.h"
#include "capture/notification.h"
#include "capture/pause.h"
#include "capture/required_tools.h"
#include "capture/selection.h"
#include "capture/shot_delivery.h"
#include "fs/descriptor_io.h"
#include "logging/logger.h"

namespace lumencrop {

namespace {

// The date part of the dated name, now.
Result<std::string> date_now(const Config& config) {
  // Read once: the name records when the run started, not when the user
  // finished selecting.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr)
    return fail(Error::os(errno).context("reading the local time"));
  return date_text(config.date_format, local);
}

// Where a saving run puts the image, named now.
Result<SaveTarget> save_target_now(const Config& config, const CaptureOverrides& overrides,
                                   ImageType type) {
  SaveTarget target;
  target.extension = image_type_info(type).extension;
  if (!overrides.filename) {
    auto date = date_now(config);
    if (!date) return fail(date.error());
    target.date = std::move(*date);
  }
  target.save_dir = overrides.output_dir ? *overrides.output_dir : config.save_dir;
  target.file_path = join_path(
      target.save_dir, overrides.filename ? *overrides.filename
                                          : numbered_file_name(*target.date, 0, target.extension));
  return target;
}

// Whether the user selects the target: then the wait comes after the
// selection, otherwise before the compositor is asked, so that what is
// active when it ends is what is captured.
bool selects_interactively(Mode mode, const CaptureOverrides& overrides) {
  if (mode == Mode::region) return !overrides.geometry;
  if (mode == Mode::output) return !overrides.monitor;
  return mode == Mode::window;
}

}  // namespace

Status run_capture(Mode mode, const Config& config, CaptureOverrides overrides,
                   const Environment& env) {
  // A PNG on a terminal is noise at best; a request that cannot be met
  // ends the run before anything has started.
  if (overrides.raw && ::isatty(STDOUT_FILENO) == 1)
    return fail("refusing to write a PNG to a terminal");
  if (overrides.edit && config.edit_command.empty())
    return fail("--edit needs edit_command in the configuration");

  // Held until the run ends, released by the kernel however it ends.
  auto lock = lock_capture(env);
  if (!lock) return fail(lock.error());

  if (auto tools = check_required_tools(env); !tools) return tools;

  // The PNG on standard output names no file, so a date that cannot be
  // rendered must not stop it.
  const ImageType type = overrides.image_type.value_or(config.image_type);
  SaveTarget target;
  if (!overrides.raw) {
    auto named = save_target_now(config, overrides, type);
    if (!named) return fail(named.error());
    target = std::move(*named);
  }

  const bool silent = config.silent || overrides.silent;
  const bool clipboard_only = overrides.clipboard_only;
  const bool delayed = overrides.delay.has_value();
  // A delayed shot shows the live screen; the command line never asks for
  // both, so only the configuration's freeze can be set here.
  const bool freeze = (overrides.freeze || config.freeze) && !delayed;
  if (delayed && config.freeze)
    log_event(Level::info, CAPTURE_TARGET, "freeze skipped: a delayed shot shows the live screen");

  // Declared before everything that can fail so that every way out of this
  // function releases it, after the notification on success.
  std::optional<FreezeGuard> frozen;
  if (freeze) frozen = start_freeze(env, config.freeze_timeout);

  const bool interactive = selects_interactively(mode, overrides);
  // The configuration's key means nothing to the modes without a window.
  const bool window_mode = mode == Mode::window || mode == Mode::active_window;
  const TargetRequest request{
      .window_only = window_mode && (overrides.window_only || config.window_only),
      .monitor = overrides.monitor,
      .geometry = overrides.geometry};
  if (delayed && !interactive) pause_for(*overrides.delay);
  auto source = select_target(mode, request);
  if (!source) return fail(source.error());
  log_event(
      Level::debug, CAPTURE_TARGET,
      fmt::format("{}: {}", source->kind == GrimSource::Kind::toplevel ? "window" : "geometry",
                  source->value));
  if (delayed && interactive) pause_for(*overrides.delay);

  const GrimOptions grim{.cursor = config.cursor || overrides.cursor,
                         .png_level = config.png_level,
                         .type = type,
                         .jpeg_quality = config.jpeg_quality};
  if (overrides.raw) return capture_to_standard_output(*source, grim);

  auto outcome = capture_image(*source, grim, clipboard_only, target);
  if (!outcome) return fail(outcome.error());

  // A saved dated shot may have taken a numbered name.
  const Path& shown =
      outcome->kind == CaptureOutcome::Kind::saved ? outcome->saved_path : target.file_path;
  // Actions are about a file: a shot only on the clipboard has none.
  const bool with_actions =
      config.notification_actions && outcome->kind == CaptureOutcome::Kind::saved;
  if (!silent && with_actions) {
    send_notification_with_actions(*outcome, config.notif_timeout, shown, config.edit_command);
  } else if (!silent) {
    send_notification(*outcome, config.notif_timeout, shown);
  }
  // The editor opens on the screen as it is, not under the frozen picture.
  frozen.reset();
  if (overrides.edit) {
    if (auto opened = open_in_editor(config.edit_command, shown); !opened) return opened;
  }
  // Last, so that a script reads a path only from a run that succeeded.
  if (overrides.print_path) {
    if (auto printed = write_all(STDOUT_FILENO, shown + "\n"); !printed)
      return fail(printed.error().context("printing the path"));
  }
  return {};
}

}  // namespace lumencrop
