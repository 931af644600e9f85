// The recording run.
#include "capture/recording.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "capture/capture_lock.h"
#include "capture/recorder_arguments.h"
#include "capture/recording_marker.h"
#include "capture/requested_target.h"
#include "capture/required_tools.h"
#include "capture/selection.h"
#include "compositor/layout.h"
#include "compositor/monitor.h"
#include "delivery/clipboard.h"
#include "delivery/notification.h"
#include "delivery/open_with.h"
#include "delivery/show_in_folder.h"
#include "fs/descriptor_io.h"
#include "fs/file_system.h"
#include "fs/path_search.h"
#include "logging/logger.h"
#include "process/child.h"
#include "process/run.h"
#include "process/stop_signals.h"
#include "process/termination.h"
#include "save_file/file_name.h"
#include "save_file/saved_file.h"

namespace lumencrop {

namespace {

// How long the recorder has after SIGINT to finish its file. wf-recorder
// 0.3 writes its file whole at once but then waits for one more frame
// before it ends, which on a still screen never comes.
constexpr std::chrono::seconds STOP_GRACE{3};

// How long ffmpeg may take to copy a recording into a whole file.
constexpr std::chrono::seconds REPAIR_LIMIT{60};

constexpr std::string_view RECORDING_EXTENSION = "mp4";

// What the "Recording" notification says.
constexpr std::string_view STOP_HINT = "Stop it with lumencrop --stop or the same keys again";

// The recorder's name as the messages give it.
std::string recorder_name(const RunSettings& settings) {
  return settings.record_command.empty() ? std::string("wf-recorder")
                                         : settings.record_command.front();
}

// The monitor a rectangle is exactly the whole of, by its name.
Result<std::optional<std::string>> monitor_covering(const Geometry& rectangle) {
  auto monitors = query_monitors();
  if (!monitors) return fail(monitors.error());
  for (const Monitor& monitor : *monitors) {
    if (!monitor.name) continue;
    auto box = monitor_rectangle(monitor);
    if (box && *box == rectangle) return std::optional<std::string>(*monitor.name);
  }
  return std::optional<std::string>();
}

// What the recorder records: a monitor chosen in the output modes by its
// name, so that the recorder takes the whole of it at its own size; any
// other target as its rectangle.
Result<RecordedArea> recorded_area(Mode mode, const GrimSource& source) {
  std::string text;
  if (const auto* geometry = std::get_if<Geometry>(&source)) text = format_geometry(*geometry);
  if (const auto* selected = std::get_if<SelectedText>(&source)) text = selected->text;
  if (text.empty()) return fail("a recording takes a rectangle or a monitor, not a window alone");
  if (mode_info(mode).monitor) {
    if (auto rectangle = parse_geometry(text)) {
      auto name = monitor_covering(*rectangle);
      if (!name) return fail(name.error());
      if (*name) return RecordedArea{RecordedArea::Kind::monitor, std::move(**name)};
    }
  }
  return RecordedArea{RecordedArea::Kind::region, std::move(text)};
}

// The recording's path: the user's name, which must be free, or the first
// free one of the dated name and its numbered forms. The capture lock keeps
// every other run of ours from naming a file meanwhile.
Result<Path> recording_path(const FileNaming& naming) {
  if (naming.file_name) {
    Path path = join_path(naming.save_dir, *naming.file_name);
    if (path_exists(path))
      return fail(fmt::format("{} exists: a recording never replaces a file", display_path(path)));
    return path;
  }
  auto date = date_now(naming.date_format);
  if (!date) return fail(date.error());
  // The recorder creates the file: a free name is one nothing is at.
  return first_free_name(naming.save_dir, *date, RECORDING_EXTENSION,
                         [](const Path& path) -> Result<bool> { return !path_exists(path); });
}

// The last line of a program's messages; progress lines end in "\r".
std::string_view last_line(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  const auto start = text.find_last_of("\r\n");
  return start == std::string_view::npos ? text : text.substr(start + 1);
}

// The last line the recorder wrote on its standard error, passed on to ours
// before the report of its failure.
void pass_on_last_line(int messages) {
  auto text = read_from_start(messages);
  if (!text) return;
  const std::string_view last = last_line(*text);
  if (!last.empty()) (void)write_all(STDERR_FILENO, std::string(last) + "\n");
}

// ffmpeg copies the streams of a recording whose recorder was ended into a
// file of their own, which then takes the recording's place. The edit list
// such a recorder leaves spans nothing when it has one frame or two (the
// still screen's), and players then show none: it is neither read nor
// written again, so every frame stays.
Status repair_recording(const Path& file, const Environment& env) {
  if (!exists_on_path("ffmpeg", env)) return fail("ffmpeg was not found on PATH");
  const Path repaired = file + ".repaired";
  const RemovedOnTermination unfinished(repaired.c_str());
  auto run = run_program(
      {.program = "ffmpeg",
       .args = {"-nostdin", "-v", "error", "-ignore_editlist", "1", "-i", file, "-c", "copy",
                "-use_editlist", "0", "-f", "mp4", "-y", operand_path(repaired)},
       .stdin_mode = Stdio::null,
       .stdout_mode = Stdio::null,
       .stderr_mode = Stdio::pipe,
       .own_process_group = true,
       .time_limit = REPAIR_LIMIT},
      {}, {.start = "running ffmpeg", .wait = "running ffmpeg"});
  Status done;
  if (!run) {
    done = fail(run.error());
  } else if (!run->status) {
    done = fail(fmt::format("ffmpeg did not finish within {} s", REPAIR_LIMIT.count()));
  } else if (!run->status->success()) {
    const std::string said(last_line(run->errors));
    done = fail(said.empty()
                    ? fmt::format("ffmpeg exited with {}", run->status->to_string())
                    : fmt::format("ffmpeg exited with {}: {}", run->status->to_string(), said));
  } else if (auto size = file_size(repaired); !size || *size == 0) {
    done = fail("ffmpeg wrote nothing");
  } else {
    done = rename_file(repaired, file);
  }
  if (!done) (void)remove_file(repaired);
  return done;
}

// The recording's path on the clipboard, as a file manager or a chat takes
// a dropped file.
Status copy_file_uri(const Path& file, std::chrono::milliseconds time_limit) {
  Path absolute = file;
  if (absolute.empty() || absolute.front() != '/') {
    auto here = current_directory();
    if (!here) return fail(here.error().context("reading the working directory"));
    absolute = join_path(*here, file);
  }
  // A URI list's lines end in CR LF.
  const std::string list = file_uri(absolute) + "\r\n";
  return copy_to_clipboard("text/uri-list", {.bytes = list}, time_limit);
}

// The recording handed on as a saved shot is: clipboard, notification,
// editor, printed path.
Status deliver_recording(const RunSettings& settings, const ToFile& to_file, const Path& file) {
  if (auto copied = copy_file_uri(file, settings.capture_timeout); !copied) return copied;
  const CaptureOutcome outcome{CaptureOutcome::Kind::recorded, file};
  if (!settings.silent && settings.notification_actions) {
    send_notification_with_actions(outcome, settings.notif_timeout, file, to_file.edit_command);
  } else if (!settings.silent) {
    send_notification(outcome, settings.notif_timeout, file);
  }
  if (to_file.edit) {
    if (auto opened = open_with(to_file.edit_command, file); !opened) return opened;
  }
  if (to_file.print_path) {
    if (auto printed = write_all(STDOUT_FILENO, file + "\n"); !printed)
      return fail(printed.error().context("printing the path"));
  }
  return {};
}

// Waits for a stop signal, the record limit or the recorder's own end:
// the status it ended with by itself, or nothing when it is to be stopped.
Result<std::optional<ExitStatus>> await_stop(Child& recorder, StopSignals& signals,
                                             std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::optional<std::chrono::nanoseconds> left;
    if (limit.count() > 0) left = deadline - std::chrono::steady_clock::now();
    auto event = signals.wait(left);
    if (!event) return fail(event.error().context("waiting for the recording to be stopped"));
    if (*event != StopSignals::Event::child) return std::optional<ExitStatus>();
    auto ended = recorder.try_wait();
    if (!ended) return fail(ended.error().context("waiting for the recorder"));
    if (*ended) return *ended;
  }
}

// The recorder's file, once it is stopped: whole, or removed with the
// reason. A recorder that outlives its grace is ended and its file made
// whole by ffmpeg.
Status finish_recording(const RunSettings& settings, const Environment& env, Child& recorder,
                        std::optional<ExitStatus> status, int messages, const Path& file) {
  const std::string name = recorder_name(settings);
  if (!status) {
    recorder.send(SIGINT);
    auto ended = recorder.wait_for(STOP_GRACE);
    if (!ended) return fail(ended.error().context(fmt::format("waiting for {}", name)));
    status = *ended;
  }
  if (!status) {
    recorder.kill();
    (void)recorder.wait();
    if (auto repaired = repair_recording(file, env); !repaired) {
      (void)remove_file(file);
      return fail(repaired.error().context(
          fmt::format("{} did not end within {} s of SIGINT and its file could not be made "
                      "whole; the recording was removed",
                      name, STOP_GRACE.count())));
    }
    log_event(Level::info, CAPTURE_TARGET,
              fmt::format("{} did not end within {} s of SIGINT; ffmpeg made its file whole", name,
                          STOP_GRACE.count()));
  } else if (!status->success()) {
    pass_on_last_line(messages);
    (void)remove_file(file);
    return fail(fmt::format("{} exited with {}", name, status->to_string()));
  }
  auto size = file_size(file);
  if (!size || *size == 0) {
    (void)remove_file(file);
    return fail(fmt::format("{} wrote nothing to {}", name, display_path(file)));
  }
  return {};
}

// The recorder from its start to its stop, and what it leaves.
Status record(const RunSettings& settings, const Environment& env, const RecordedArea& area,
              const Path& file) {
  // Before anything can send them: a stop that comes early is kept.
  auto signals = StopSignals::catch_them();
  if (!signals) return fail(signals.error().context("catching the stop signals"));
  auto marker = RecordingMarker::publish(env);
  if (!marker) {
    std::string cause;
    for (const std::string& part : marker.error().chain())
      cause += (cause.empty() ? "" : ": ") + part;
    log_event(Level::warn, CAPTURE_TARGET, "--stop will not find this recording: " + cause);
  }
  auto messages = make_anonymous_file("recorder stderr");
  if (!messages) return fail(messages.error().context("spawning " + recorder_name(settings)));

  // Also when a signal that is not a stop ends the run while it records.
  const RemovedOnTermination unfinished(file.c_str());
  auto recorder =
      Child::spawn({.program = recorder_name(settings),
                    .args = recorder_arguments(settings.record_command, area, settings.audio, file),
                    .stdin_mode = Stdio::null,
                    .stdout_mode = Stdio::null,
                    .stderr_to = messages->get(),
                    .own_process_group = true});
  if (!recorder) return fail(recorder.error().context("spawning " + recorder_name(settings)));
  if (!settings.silent) send_text_notification("Recording", STOP_HINT, settings.notif_timeout);

  auto ended = await_stop(*recorder, *signals, settings.record_limit);
  if (!ended) {
    (void)remove_file(file);
    return fail(ended.error());
  }
  return finish_recording(settings, env, *recorder, *ended, messages->get(), file);
}

}  // namespace

Status run_recording(const RunSettings& settings, const Environment& env) {
  // A recording is a video file: the command line lets no other
  // destination stand beside --record.
  const auto* to_file = std::get_if<ToFile>(&settings.destination);
  if (to_file == nullptr) return fail("a recording is saved to a file");

  auto lock = lock_capture(env);
  if (!lock) {
    // The same key pressed again while it records stops it.
    auto stopped = stop_recording_in_progress(env);
    if (!stopped) return fail(stopped.error());
    if (*stopped) return {};
    return fail(lock.error());
  }
  if (auto tools = check_required_tools(env); !tools) return tools;
  const std::string name = recorder_name(settings);
  if (!exists_on_path(name, env))
    return fail(fmt::format("--record needs {}, which was not found on PATH", name));

  auto request = requested_target(settings, env);
  if (!request) return fail(request.error());
  auto file = recording_path(to_file->naming);
  if (!file) return fail(file.error());

  auto source = select_target(settings.mode, *request);
  if (!source) return fail(source.error());
  log_event(Level::debug, CAPTURE_TARGET, describe_source(*source));
  auto area = recorded_area(settings.mode, *source);
  if (!area) return fail(area.error());

  const Path& save_dir = to_file->naming.save_dir;
  if (auto created = create_directories(save_dir); !created)
    return fail(created.error().context(fmt::format("creating {}", display_path(save_dir))));
  if (auto recorded = record(settings, env, *area, *file); !recorded) return recorded;
  return deliver_recording(settings, *to_file, *file);
}

Status stop_recording(const Environment& env) {
  auto stopped = stop_recording_in_progress(env);
  if (!stopped) return fail(stopped.error());
  if (!*stopped) return fail("no recording in progress");
  return {};
}

}  // namespace lumencrop
