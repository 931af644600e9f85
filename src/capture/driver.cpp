// The capture driver: the fixed order of a run.
#include "capture/driver.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "base/utf8.h"
#include "capture/capture_lock.h"
#include "capture/freeze.h"
#include "capture/pause.h"
#include "capture/picture.h"
#include "capture/recording.h"
#include "capture/remembered_region.h"
#include "capture/requested_target.h"
#include "capture/required_tools.h"
#include "capture/selection.h"
#include "delivery/clipboard.h"
#include "delivery/countdown.h"
#include "delivery/notification.h"
#include "delivery/open_with.h"
#include "fs/descriptor_io.h"
#include "fs/file_system.h"
#include "logging/logger.h"
#include "reading/shot_text.h"
#include "save_file/file_name.h"
#include "save_file/saved_file.h"

namespace lumencrop {

namespace {

// Where a saving run puts the image, named now.
Result<SaveTarget> save_target_now(const FileNaming& naming, ImageType type) {
  SaveTarget target;
  target.extension = image_type_info(type).extension;
  if (!naming.file_name) {
    // Read once: the name records when the run started, not when the user
    // finished selecting.
    auto date = date_now(naming.date_format);
    if (!date) return fail(date.error());
    target.date = std::move(*date);
  }
  target.save_dir = naming.save_dir;
  target.file_path = join_path(
      target.save_dir,
      naming.file_name ? *naming.file_name : numbered_file_name(*target.date, 0, target.extension));
  return target;
}

// Whether the user selects the target: then the wait comes after the
// selection, otherwise before the compositor is asked, so that what is
// active when it ends is what is captured.
bool selects_interactively(Mode mode, const TargetRequest& target) {
  if (mode == Mode::region) return !target.geometry;
  if (mode == Mode::output) return !target.monitor;
  return mode == Mode::window;
}

// Keeps a region-mode shot's rectangle for --last-region. Failing to is
// only a warning: the shot itself has been taken.
void remember_shot_region(const RunSettings& settings, const Environment& env,
                          const GrimSource& source) {
  if (!settings.remember_region) return;
  std::string text;
  if (const auto* geometry = std::get_if<Geometry>(&source)) text = format_geometry(*geometry);
  if (const auto* selected = std::get_if<SelectedText>(&source)) text = selected->text;
  if (text.empty()) return;
  if (auto kept = remember_region(env, text); !kept) {
    std::string cause;
    for (const std::string& part : kept.error().chain())
      cause += (cause.empty() ? "" : ": ") + part;
    log_event(Level::warn, CAPTURE_TARGET, "could not remember the region: " + cause);
  }
}

// Text read from the shot: on standard output with raw, else on the
// clipboard and announced.
Status deliver_text(const RunSettings& settings, bool to_standard_output, const std::string& text,
                    std::chrono::milliseconds time_limit) {
  if (to_standard_output) {
    // A code's text is its maker's: on a terminal, it must not steer it.
    const std::string shown = ::isatty(STDOUT_FILENO) == 1 ? escape_controls(text, "\n") : text;
    if (auto written = write_all(STDOUT_FILENO, shown + "\n"); !written)
      return fail(written.error().context("writing the text to standard output"));
    return {};
  }
  if (auto copied = copy_to_clipboard("text/plain;charset=utf-8", {.bytes = text}, time_limit);
      !copied)
    return copied;
  if (!settings.silent)
    send_text_notification(text_title(settings.reading->reader), text, settings.notif_timeout);
  return {};
}

// The delay, counted down where the run shows notifications.
void wait_for_shot(const RunSettings& settings) {
  if (!settings.silent && *settings.delay >= SHORTEST_COUNTDOWN) {
    count_down(*settings.delay);
  } else {
    pause_for(*settings.delay);
  }
}

// What grim is to capture, the delay kept where the mode puts it: after an
// interactive selection, before the compositor is asked otherwise.
Result<GrimSource> select_in_time(const RunSettings& settings, const TargetRequest& request) {
  const bool interactive = selects_interactively(settings.mode, request);
  if (settings.delay && !interactive) wait_for_shot(settings);
  auto source = select_target(settings.mode, request);
  if (!source) return fail(source.error());
  log_event(Level::debug, CAPTURE_TARGET, describe_source(*source));
  if (settings.delay && interactive) wait_for_shot(settings);
  return source;
}

// The shot's text or codes where the image would go.
Status deliver_reading(const Shot& shot, const RunSettings& settings, bool to_standard_output,
                       const Environment& env, std::optional<FreezeGuard>& frozen) {
  // The readers take a PNG, whatever the configured type.
  Shot png_shot = shot;
  png_shot.rendering.type = ImageType::png;
  auto picture = take_picture(png_shot, {});
  if (!picture) return fail(picture.error());
  // The reader takes its time on the picture alone.
  frozen.reset();
  auto text = read_text(picture->bytes, *settings.reading, env);
  if (!text) return fail(text.error());
  return deliver_text(settings, to_standard_output, *text, shot.time_limit);
}

// The image on our standard output and nowhere else.
Status deliver_raw(const Shot& shot, std::optional<FreezeGuard>& frozen) {
  auto picture = take_picture(shot, {});
  if (!picture) return fail(picture.error());
  // Whoever reads our output may take its time: not under a frozen screen.
  frozen.reset();
  if (auto written = write_all(STDOUT_FILENO, picture->bytes); !written)
    return fail(written.error().context("writing the image to standard output"));
  return {};
}

// The picture saved (when it goes to a file) and copied, each once it is
// whole: what the saving or copying run reports happened.
Result<CaptureOutcome> save_and_copy(const Shot& shot, bool saving, const SaveTarget& target,
                                     std::optional<FreezeGuard>& frozen) {
  if (saving) {
    if (auto created = create_save_dir(target); !created) return fail(created.error());
  }
  // grim's messages in a clipboard-only run are not shown.
  auto picture = take_picture(shot, {.save = saving ? &target : nullptr,
                                     .grim_errors = saving ? Stdio::inherit : Stdio::null});
  if (!picture) return fail(picture.error());
  if (picture->encoded_here) frozen.reset();

  CaptureOutcome outcome;
  Input content{.bytes = picture->bytes};
  FileDescriptor saved_file;
  if (saving) {
    if (picture->saved) {
      outcome.saved_path = *picture->saved;
      auto opened = open_for_reading(outcome.saved_path);
      if (!opened)
        return fail(
            opened.error().context(fmt::format("reading {}", display_path(outcome.saved_path))));
      saved_file = std::move(*opened);
      content = {.file = saved_file.get()};
    } else {
      auto saved = save_bytes(target, picture->bytes);
      if (!saved) return fail(saved.error());
      outcome.saved_path = std::move(*saved);
    }
    outcome.kind = CaptureOutcome::Kind::saved;
  }
  if (auto copied = copy_to_clipboard(image_type_info(shot.rendering.type).mime_type, content,
                                      shot.time_limit);
      !copied)
    return fail(copied.error());
  return outcome;
}

// The image saved and copied (`file` set), or copied only; then the
// notification, and a saved file's editor and printed path.
Status deliver_image(const Shot& shot, const RunSettings& settings, const ToFile* file,
                     const SaveTarget& target, std::optional<FreezeGuard>& frozen) {
  auto outcome = save_and_copy(shot, file != nullptr, target, frozen);
  if (!outcome) return fail(outcome.error());

  // A saved dated shot may have taken a numbered name.
  const Path& shown =
      outcome->kind == CaptureOutcome::Kind::saved ? outcome->saved_path : target.file_path;
  // Actions are about a file: a shot only on the clipboard has none.
  const bool with_actions =
      settings.notification_actions && outcome->kind == CaptureOutcome::Kind::saved;
  if (!settings.silent && with_actions) {
    send_notification_with_actions(*outcome, settings.notif_timeout, shown, file->edit_command);
  } else if (!settings.silent) {
    send_notification(*outcome, settings.notif_timeout, shown);
  }
  // The editor opens on the screen as it is, not under the frozen picture.
  frozen.reset();
  if (file == nullptr) return {};
  if (file->edit) {
    if (auto opened = open_with(file->edit_command, shown); !opened) return opened;
  }
  // Last, so that a script reads a path only from a run that succeeded.
  if (file->print_path) {
    if (auto printed = write_all(STDOUT_FILENO, shown + "\n"); !printed)
      return fail(printed.error().context("printing the path"));
  }
  return {};
}

}  // namespace

Status run_capture(const RunSettings& settings, const Environment& env) {
  if (settings.stop) return stop_recording(env);
  if (settings.record) return run_recording(settings, env);

  // Where the shot goes, decoded once.
  const bool to_standard_output = std::holds_alternative<ToStandardOutput>(settings.destination);
  const ToFile* file = std::get_if<ToFile>(&settings.destination);
  const FileNaming* naming = named_file(settings.destination);

  // A PNG on a terminal is noise at best; a request that cannot be met
  // ends the run before anything has started.
  if (to_standard_output && !settings.reading && ::isatty(STDOUT_FILENO) == 1)
    return fail("refusing to write a PNG to a terminal");

  // Held until the run ends, released by the kernel however it ends.
  auto lock = lock_capture(env);
  if (!lock) return fail(lock.error());

  if (auto tools = check_required_tools(env); !tools) return tools;
  if (settings.reading) {
    if (auto reader = check_reader(*settings.reading, env); !reader) return reader;
  }
  auto request = requested_target(settings, env);
  if (!request) return fail(request.error());

  // The PNG on standard output and the text read from a shot name no
  // file, so a date that cannot be rendered must not stop them.
  SaveTarget target;
  if (naming != nullptr) {
    auto named = save_target_now(*naming, settings.image.type);
    if (!named) return fail(named.error());
    target = std::move(*named);
  }

  // Declared before everything that can fail so that every way out of this
  // function releases it, after the notification on success.
  std::optional<FreezeGuard> frozen;
  // hyprpicker's overlay draws the compositor's focus to the monitor under
  // the pointer, so what is active is asked before the freeze starts, which
  // then only holds the picture while it is taken.
  const bool active_first = mode_info(settings.mode).active;
  std::optional<Result<GrimSource>> source;
  if (active_first) source = select_in_time(settings, *request);
  if (settings.freeze && (!source || *source)) frozen = start_freeze(env, settings.freeze_timeout);
  if (!source) source = select_in_time(settings, *request);
  if (!*source) return fail(source->error());
  const Shot shot{.source = std::move(**source),
                  .rendering = settings.image,
                  .time_limit = settings.capture_timeout};
  Status delivered = settings.reading
                         ? deliver_reading(shot, settings, to_standard_output, env, frozen)
                     : to_standard_output ? deliver_raw(shot, frozen)
                                          : deliver_image(shot, settings, file, target, frozen);
  if (!delivered) return delivered;
  remember_shot_region(settings, env, shot.source);
  return {};
}

}  // namespace lumencrop
