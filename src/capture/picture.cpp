// grim run for the picture, or lumencrop's own capture, and the picture
// judged.
#include "capture/picture.h"

#include <utility>

#include <fmt/format.h>

#include "fs/file_system.h"
#include "image/png_encoder.h"
#include "image/ppm_to_png.h"
#include "logging/logger.h"
#include "process/run.h"
#include "wayland_capture/wayland_capture.h"

namespace lumencrop {

namespace {

// The most grim's image may hold on its way through us: a PPM of 2^28
// pixels and its header.
constexpr std::size_t LARGEST_IMAGE = std::size_t{769} << 20;

// grim's pipe: a screen's rows in 1 MiB steps rather than 64 KiB ones, the
// most the kernel grants a user by default.
constexpr std::size_t PIPE_BYTES = std::size_t{1} << 20;

// The deflate level of lumencrop's own capture where none is set: measured
// on a 4K desktop (bench/own_capture.py), files about 7 % larger than
// grim's own PNG, where level 3 gave 15 %, for about 4 % more time.
constexpr int OWN_CAPTURE_LEVEL = 4;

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

// What lumencrop's own capture is asked for, or why grim takes the shot.
std::variant<WaylandCaptureRequest, UseGrim> wayland_request(const Shot& shot) {
  WaylandCaptureRequest request{
      .target = Geometry{}, .cursor = shot.rendering.cursor, .time_limit = shot.time_limit};
  if (const auto* rect = std::get_if<Geometry>(&shot.source)) {
    request.target = *rect;
  } else if (const auto* selected = std::get_if<SelectedText>(&shot.source)) {
    // grim judges slurp's answer; one that is not a plain rectangle is left
    // to it.
    auto rect = parse_geometry(selected->text);
    if (!rect) return UseGrim{"slurp's answer is not a rectangle lumencrop reads"};
    request.target = *rect;
  } else {
    request.target = ToplevelIdentifier{std::get<Toplevel>(shot.source).id};
  }
  return request;
}

// The pixels as the shot's file: lumencrop's PNG, or a PPM as grim writes
// it.
std::string encoded(const Shot& shot, const WaylandPicture& picture) {
  if (shot.rendering.type == ImageType::ppm) {
    std::string file = fmt::format("P6\n{} {}\n255\n", picture.image.width, picture.image.height);
    file += picture.image.pixels;
    return file;
  }
  double scale = picture.scale;
  if (const auto logical = logical_width(shot.source);
      logical && *logical > 0 && std::holds_alternative<Toplevel>(shot.source)) {
    scale = static_cast<double>(picture.image.width) / static_cast<double>(*logical);
  }
  return encode_png(picture.image, {.level = shot.rendering.png_level,
                                    .threads = encoder_threads(),
                                    .pixels_per_metre = pixels_per_metre(scale)});
}

// lumencrop's own capture, where it gives grim's pixels; nothing where grim
// must take the shot.
std::optional<Result<Picture>> taken_here(const Shot& shot) {
  auto request = wayland_request(shot);
  Result<std::variant<WaylandPicture, UseGrim>> captured =
      std::holds_alternative<UseGrim>(request)
          ? Result<std::variant<WaylandPicture, UseGrim>>{std::get<UseGrim>(request)}
          : capture_with_wayland(std::get<WaylandCaptureRequest>(request));
  if (!captured) return Result<Picture>{fail(captured.error())};
  if (const auto* grim = std::get_if<UseGrim>(&*captured)) {
    log_event(Level::debug, CAPTURE_TARGET, fmt::format("grim takes the shot: {}", grim->reason));
    return std::nullopt;
  }
  return Result<Picture>{
      Picture{.bytes = encoded(shot, std::get<WaylandPicture>(*captured)), .encoded_here = true}};
}

}  // namespace

Result<Picture> take_picture(const Shot& shot, const PictureRequest& request) {
  if (shot.rendering.capture == CaptureChoice::lumencrop &&
      shot.rendering.type != ImageType::jpeg) {
    // lumencrop's encoder writes the PNG whoever captures, at one level, so
    // that a shot grim takes instead is the same kind of file.
    Shot own = shot;
    own.rendering.png_level = shot.rendering.png_level.value_or(OWN_CAPTURE_LEVEL);
    own.rendering.png_encoder = PngEncoderChoice::lumencrop;
    if (auto picture = taken_here(own)) return std::move(*picture);
    if (own.rendering.type == ImageType::png) return encoded_by_us(own, request.grim_errors);
  }
  if (encodes_png_itself(shot.rendering)) return encoded_by_us(shot, request.grim_errors);
  if (request.save != nullptr) return saved_by_grim(shot, *request.save);
  return through_us(shot, request.grim_errors);
}

}  // namespace lumencrop
