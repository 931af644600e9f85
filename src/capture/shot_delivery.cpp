// grim and wl-copy.
#include "capture/shot_delivery.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <unistd.h>

#include "capture/grim_arguments.h"
#include "delivery/clipboard_messages.h"
#include "delivery/file_name.h"
#include "encoder/png_encoder.h"
#include "encoder/ppm_to_png.h"
#include "fs/descriptor_io.h"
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

// The most a PPM lumencrop reads may hold: 2^28 pixels and a header.
constexpr std::size_t LARGEST_PPM = (std::size_t{1} << 28) * 3 + 4096;

// grim's pipe: a screen's rows in 1 MiB steps rather than 64 KiB ones, the
// most the kernel grants a user by default.
constexpr std::size_t PIPE_BYTES = std::size_t{1} << 20;

constexpr const char* NOT_A_PPM = "grim's image is not a PPM lumencrop can read";

// grim ended for its time: it and its group are killed and reaped.
Error end_unfinished(Child& grim, const Shot& shot) {
  grim.kill();
  (void)grim.wait();
  return grim_unfinished(shot);
}

// The PNG lumencrop writes from the pixels of grim's PPM, read from its
// standard output and compressed as they arrive, within the shot's time
// limit.
Result<std::string> capture_encoded_png(const Shot& shot) {
  ProgramRun capture = grim_run(shot, "-");
  capture.stdout_mode = Stdio::pipe;
  auto grim = Child::spawn(std::move(capture));
  if (!grim) return fail(grim.error().context("spawning grim"));
  const auto deadline = std::chrono::steady_clock::now() + shot.time_limit;

  std::optional<double> width;
  if (const auto logical = logical_width(shot.source)) width = static_cast<double>(*logical);
  PpmToPng png(
      {.level = shot.rendering.png_level, .threads = encoder_threads(), .logical_width = width});
  {
    const FileDescriptor out = grim->take_stdout();
    widen_pipe(out.get(), PIPE_BYTES);
    auto ended = read_into_until(
        out.get(), deadline, [&] { return png.room(); },
        [&](std::size_t count) {
          png.took(count);
          return png.size() <= LARGEST_PPM;
        });
    if (!ended) {
      grim->kill();
      (void)grim->wait();
      return fail(ended.error().context("reading grim's image"));
    }
    if (!*ended) return fail(end_unfinished(*grim, shot));
  }
  if (png.size() > LARGEST_PPM) {
    grim->kill();
    (void)grim->wait();
    return fail(Error("more than 2^28 pixels").context(NOT_A_PPM));
  }
  auto status = grim->wait_for(deadline - std::chrono::steady_clock::now());
  if (!status) return fail(status.error().context("waiting for grim"));
  if (!*status) return fail(end_unfinished(*grim, shot));
  if (auto judged = judge_grim(**status); !judged) return fail(judged.error());

  auto file = png.finish();
  if (!file) return fail(std::move(file.error()).context(NOT_A_PPM));
  return std::move(*file);
}

// `png` offered on the clipboard through wl-copy's standard input.
// Closing the pipe after the last byte tells wl-copy the image is complete.
Status copy_image(ImageType type, Input image, const ClipboardMessages& messages) {
  ProgramRun copy = messages.wl_copy_run(image_type_info(type).mime_type);
  copy.stdin_mode = Stdio::pipe;
  auto copied = run_program(
      std::move(copy), image,
      {.start = "spawning wl-copy", .feed = "piping to wl-copy", .wait = "waiting for wl-copy"});
  if (!copied) return fail(copied.error());
  return {};
}

// grim writes into a pipe that wl-copy reads; the image never passes
// through this process.
Result<CaptureOutcome> copy_only(const Shot& shot, const ClipboardMessages& messages) {
  if (encodes_png_itself(shot.rendering)) {
    auto png = capture_encoded_png(shot);
    if (!png) return fail(png.error());
    if (auto copied = copy_image(ImageType::png, {.bytes = *png}, messages); !copied)
      return fail(copied.error());
    return CaptureOutcome{CaptureOutcome::Kind::copied_only};
  }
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

// The PNG lumencrop wrote saved under the run's name, then copied: the
// clipboard gets exactly the saved bytes. Nothing is claimed or written
// before the image is whole.
Result<CaptureOutcome> save_and_copy_encoded(const Shot& shot, const SaveTarget& target,
                                             const ClipboardMessages& messages) {
  auto png = capture_encoded_png(shot);
  if (!png) return fail(png.error());
  Path file_path = target.file_path;
  if (target.date) {
    auto claimed = claim_dated_name(target.save_dir, *target.date, target.extension);
    if (!claimed) return fail(claimed.error());
    file_path = std::move(*claimed);
  }
  {
    // A dated name was claimed empty: half written, it goes again.
    std::optional<RemovedOnTermination> unfinished;
    if (target.date) unfinished.emplace(file_path.c_str());
    if (auto written = write_file(file_path, *png); !written) {
      if (target.date) (void)remove_file(file_path);
      return fail(written.error().context(fmt::format("writing {}", display_path(file_path))));
    }
  }
  if (auto copied = copy_image(ImageType::png, {.bytes = *png}, messages); !copied)
    return fail(copied.error());
  return CaptureOutcome{CaptureOutcome::Kind::saved, std::move(file_path)};
}

Result<CaptureOutcome> save_and_copy(const Shot& shot, const SaveTarget& target,
                                     const ClipboardMessages& messages) {
  if (auto created = create_directories(target.save_dir); !created) {
    return fail(created.error().context(fmt::format("creating {}", display_path(target.save_dir))));
  }
  if (encodes_png_itself(shot.rendering)) return save_and_copy_encoded(shot, target, messages);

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

  if (auto copied = copy_image(shot.rendering.type, {.file = image->get()}, messages); !copied)
    return fail(copied.error());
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

Result<std::string> capture_png(Shot shot) {
  shot.rendering.type = ImageType::png;
  if (encodes_png_itself(shot.rendering)) return capture_encoded_png(shot);
  ProgramRun capture = grim_run(shot, "-");
  capture.stdout_mode = Stdio::pipe;
  auto grim = Child::spawn(std::move(capture));
  if (!grim) return fail(grim.error().context("spawning grim"));
  const auto deadline = std::chrono::steady_clock::now() + shot.time_limit;
  std::string png;
  {
    const FileDescriptor out = grim->take_stdout();
    auto ended = read_until(out.get(), png, deadline, LARGEST_PPM);
    if (!ended) {
      grim->kill();
      (void)grim->wait();
      return fail(ended.error().context("reading grim's image"));
    }
    if (!*ended) return fail(end_unfinished(*grim, shot));
  }
  auto status = grim->wait_for(deadline - std::chrono::steady_clock::now());
  if (!status) return fail(status.error().context("waiting for grim"));
  if (!*status) return fail(end_unfinished(*grim, shot));
  if (auto judged = judge_grim(**status); !judged) return fail(judged.error());
  return png;
}

Status copy_text(std::string_view text) {
  auto messages = ClipboardMessages::open();
  if (!messages) return fail(messages.error().context("spawning wl-copy"));
  ProgramRun copy = messages->wl_copy_run("text/plain;charset=utf-8");
  copy.stdin_mode = Stdio::pipe;
  auto copied = run_program(
      std::move(copy), {.bytes = text},
      {.start = "spawning wl-copy", .feed = "piping to wl-copy", .wait = "waiting for wl-copy"});
  // As with an image: wl-copy's own words on a failure, not its status.
  messages->pass_on();
  if (!copied) return fail(copied.error());
  return {};
}

Status capture_to_standard_output(const Shot& shot) {
  if (encodes_png_itself(shot.rendering)) {
    auto png = capture_encoded_png(shot);
    if (!png) return fail(png.error());
    if (auto written = write_all(STDOUT_FILENO, *png); !written)
      return fail(written.error().context("writing the image to standard output"));
    return {};
  }
  return run_grim(shot, "-");
}

}  // namespace lumencrop
