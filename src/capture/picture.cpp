// grim run for the picture, and the picture judged.
#include "capture/picture.h"

#include <utility>

#include <fmt/format.h>

#include "fs/file_system.h"
#include "image/png_encoder.h"
#include "image/ppm_to_png.h"
#include "process/run.h"

namespace lumencrop {

namespace {

// The most grim's image may hold on its way through us: a PPM of 2^28
// pixels and its header.
constexpr std::size_t LARGEST_IMAGE = std::size_t{769} << 20;

// grim's pipe: a screen's rows in 1 MiB steps rather than 64 KiB ones, the
// most the kernel grants a user by default.
constexpr std::size_t PIPE_BYTES = std::size_t{1} << 20;

constexpr const char* NOT_A_PPM = "grim's image is not a PPM lumencrop can read";
constexpr const char* NO_IMAGE = "grim wrote no image";

// grim in a process group of its own, so that ending it also ends whatever
// it started, within the shot's time limit.
ProgramRun grim_run(const Shot& shot, std::string destination) {
  return {.program = "grim",
          .args = grim_arguments(shot, std::move(destination)),
          .own_process_group = true,
          .time_limit = shot.time_limit};
}

// grim writes the saved file itself; what it began goes again unless it
// wrote an image.
Result<Picture> saved_by_grim(const Shot& shot, const SaveTarget& target) {
  auto file = FileForGrim::prepare(target);
  if (!file) return fail(file.error());
  auto ran = run_program(grim_run(shot, file->path()), {},
                         {.start = "running grim", .wait = "running grim"});
  if (!ran) return fail(ran.error());
  if (auto judged = ran->judged(); !judged) return fail(judged.error());
  // Not kept unless grim left an image there: a file it never made is
  // reported as the file that cannot be read, and what was set aside comes
  // back.
  auto size = file_size(file->path());
  if (!size)
    return fail(size.error().context(fmt::format("reading {}", display_path(file->path()))));
  if (*size == 0) return fail(NO_IMAGE);
  file->keep();
  return Picture{.saved = file->path()};
}

// grim's image on its standard output, through us.
Result<Picture> through_us(const Shot& shot, Stdio grim_errors) {
  ProgramRun run = grim_run(shot, "-");
  run.stdout_mode = Stdio::pipe;
  run.stdout_pipe_bytes = PIPE_BYTES;
  run.stderr_mode = grim_errors;
  run.output_limit = LARGEST_IMAGE;
  auto ran =
      run_program(std::move(run), {}, {.start = "spawning grim", .wait = "waiting for grim"});
  if (!ran) return fail(ran.error());
  if (auto judged = ran->judged(); !judged) return fail(judged.error());
  if (ran->output.empty()) return fail(NO_IMAGE);
  return Picture{.bytes = std::move(ran->output)};
}

// grim's PPM compressed into a PNG by lumencrop while it arrives.
Result<Picture> encoded_by_us(const Shot& shot, Stdio grim_errors) {
  std::optional<double> width;
  if (const auto logical = logical_width(shot.source)) width = static_cast<double>(*logical);
  PpmToPng png(
      {.level = shot.rendering.png_level, .threads = encoder_threads(), .logical_width = width});
  // The encoder's room for an image larger than memory allows throws, as
  // any allocation does: left to the entry's last resort.
  const OutputConsumer consumer{.room = [&] { return png.room(); },
                                .took =
                                    [&](std::size_t count) {
                                      png.took(count);
                                      return png.size() <= LARGEST_IMAGE;
                                    }};
  ProgramRun run = grim_run(shot, "-");
  run.stdout_mode = Stdio::pipe;
  run.stdout_pipe_bytes = PIPE_BYTES;
  run.stderr_mode = grim_errors;
  auto ran = run_program(std::move(run), {}, {.start = "spawning grim", .wait = "waiting for grim"},
                         &consumer);
  if (!ran) return fail(ran.error());
  if (ran->beyond_bound) return fail(Error("more than 2^28 pixels").context(NOT_A_PPM));
  if (auto judged = ran->judged(); !judged) return fail(judged.error());
  if (png.size() == 0) return fail(NO_IMAGE);
  auto file = png.finish();
  if (!file) return fail(std::move(file.error()).context(NOT_A_PPM));
  return Picture{.bytes = std::move(*file), .encoded_here = true};
}

}  // namespace

Result<Picture> take_picture(const Shot& shot, const PictureRequest& request) {
  if (encodes_png_itself(shot.rendering)) return encoded_by_us(shot, request.grim_errors);
  if (request.save != nullptr) return saved_by_grim(shot, *request.save);
  return through_us(shot, request.grim_errors);
}

}  // namespace lumencrop
