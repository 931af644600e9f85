// grim and wl-copy.
#include "capture/shot_delivery.h"

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "capture/clipboard_messages.h"
#include "capture/file_name.h"
#include "capture/grim_arguments.h"
#include "fs/file_system.h"
#include "process/child.h"
#include "process/run.h"
#include "process/termination.h"

namespace lumencrop {

namespace {

Status judge_grim(const ExitStatus& status) {
  if (status.success()) return {};
  return fail(fmt::format("grim exited with {}", status.to_string()));
}

Error grim_unfinished(const Shot& shot) {
  return Error(fmt::format("grim did not finish within {} ms", shot.time_limit.count()));
}

// grim in a process group of its own, so that ending it also ends whatever
// it started.
ProgramRun grim_run(const Shot& shot, std::string destination) {
  return {.program = "grim",
          .args = grim_arguments(shot, std::move(destination)),
          .own_process_group = true};
}

// grim writes into a pipe that wl-copy reads; the image never passes
// through this process.
Result<CaptureOutcome> copy_only(const Shot& shot, const ClipboardMessages& messages) {
  ProgramRun capture = grim_run(shot, "-");
  capture.stdout_mode = Stdio::pipe;
  capture.stderr_mode = Stdio::null;
  auto grim = Child::spawn(std::move(capture));
  if (!grim) return fail(grim.error().context("spawning grim"));
  const auto deadline = std::chrono::steady_clock::now() + shot.time_limit;

  ProgramRun copy = messages.wl_copy_run(image_type_info(shot.rendering.type).mime_type);
  copy.stdin_from = grim->take_stdout();
  auto wl_copy = Child::spawn(std::move(copy));
  if (!wl_copy) return fail(wl_copy.error().context("spawning wl-copy"));

  auto grim_status = grim->wait_for(deadline - std::chrono::steady_clock::now());
  if (!grim_status) return fail(grim_status.error().context("waiting for grim"));
  if (!*grim_status) {
    // wl-copy goes first: were grim's end the end of its input, it would
    // put the half image it has on the clipboard.
    wl_copy->kill();
    (void)wl_copy->wait();
    grim->kill();
    (void)grim->wait();
    return fail(grim_unfinished(shot));
  }
  auto copy_status = wl_copy->wait();
  if (!copy_status) return fail(copy_status.error().context("waiting for wl-copy"));
  // wl-copy has nothing to copy when grim failed: that is no success.
  if (auto judged = judge_grim(**grim_status); !judged) return fail(judged.error());
  return CaptureOutcome{CaptureOutcome::Kind::copied_only};
}

// The first free one of the dated name and its numbered forms, created
// empty so that no other run can take it before grim fills it.
Result<Path> claim_dated_name(const Path& save_dir, std::string_view date,
                              std::string_view extension) {
  for (unsigned n = 0; n <= MAX_NAME_NUMBER; ++n) {
    Path path = join_path(save_dir, numbered_file_name(date, n, extension));
    auto created = create_new_file(path);
    if (!created)
      return fail(created.error().context(fmt::format("creating {}", display_path(path))));
    if (*created) return path;
  }
  return fail(fmt::format("no free file name: {} and its forms up to -{} are taken",
                          display_path(join_path(save_dir, numbered_file_name(date, 0, extension))),
                          MAX_NAME_NUMBER));
}

// grim writing to `destination`, a path or "-" for our standard output. A
// grim ended for its time leaves no half file when `unfinished_goes`.
Status run_grim(const Shot& shot, const std::string& destination, bool unfinished_goes = false) {
  ProgramRun run = grim_run(shot, destination);
  run.time_limit = shot.time_limit;
  auto finished =
      run_program(std::move(run), {}, {.start = "running grim", .wait = "running grim"});
  if (!finished) return fail(finished.error());
  if (!finished->status) {
    if (unfinished_goes) (void)remove_file(destination);
    return fail(grim_unfinished(shot));
  }
  return judge_grim(*finished->status);
}

// grim into a file this run claimed: the file goes again unless grim
// filled it, so a failed run leaves no empty file behind.
Status run_grim_into_claimed(const Shot& shot, const Path& file_path) {
  // Also when a signal ends the run while grim writes.
  const RemovedOnTermination unfinished(file_path.c_str());
  Status done = run_grim(shot, file_path);
  if (done) {
    auto size = file_size(file_path);
    if (size && *size > 0) return done;
    done = fail(fmt::format("grim wrote nothing to {}", display_path(file_path)));
  }
  (void)remove_file(file_path);
  return done;
}

Result<CaptureOutcome> save_and_copy(const Shot& shot, const SaveTarget& target,
                                     const ClipboardMessages& messages) {
  if (auto created = create_directories(target.save_dir); !created) {
    return fail(created.error().context(fmt::format("creating {}", display_path(target.save_dir))));
  }

  Path file_path = target.file_path;
  if (target.date) {
    auto claimed = claim_dated_name(target.save_dir, *target.date, target.extension);
    if (!claimed) return fail(claimed.error());
    file_path = std::move(*claimed);
    if (auto done = run_grim_into_claimed(shot, file_path); !done) return fail(done.error());
  } else {
    // The user's own name: a file that was there is theirs, whatever grim
    // left of it; one that grim began and never finished goes.
    const bool existed = path_exists(file_path);
    if (auto done = run_grim(shot, file_path, !existed); !done) return fail(done.error());
  }

  auto image = open_for_reading(file_path);
  if (!image)
    return fail(image.error().context(fmt::format("reading {}", display_path(file_path))));

  ProgramRun copy = messages.wl_copy_run(image_type_info(shot.rendering.type).mime_type);
  copy.stdin_mode = Stdio::pipe;
  // Closing the pipe after the last byte tells wl-copy the image is complete.
  auto copied = run_program(
      std::move(copy), {.file = image->get()},
      {.start = "spawning wl-copy", .feed = "piping to wl-copy", .wait = "waiting for wl-copy"});
  if (!copied) return fail(copied.error());
  return CaptureOutcome{CaptureOutcome::Kind::saved, std::move(file_path)};
}

}  // namespace

Result<CaptureOutcome> capture_image(const Shot& shot, bool clipboard_only,
                                     const SaveTarget& target) {
  auto messages = ClipboardMessages::open();
  if (!messages) return fail(messages.error().context("spawning wl-copy"));
  auto outcome =
      clipboard_only ? copy_only(shot, *messages) : save_and_copy(shot, target, *messages);
  // Also after a failure: wl-copy's own words on why come before our report.
  messages->pass_on();
  return outcome;
}

Status capture_to_standard_output(const Shot& shot) {
  return run_grim(shot, "-");
}

}  // namespace lumencrop
