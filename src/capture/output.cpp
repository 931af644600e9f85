// grim and wl-copy.
#include "capture/output.h"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "fs/file_system.h"
#include "process/child.h"
#include "process/run.h"

namespace lumencrop {

namespace {

// Takes a screenshot with grim and puts it on the clipboard with wl-copy, along one of two paths
// chosen by a flag. The clipboard path runs both programs at once, joined by a pipe. The saving
// path runs them one after the other, with the file on disk between them, and copies the bytes
// read back from that file.
const std::vector<std::string> WL_COPY_ARGS{"--type", "image/png"};

// A grim that ran but exited badly is no error to the calls that spawn it or wait for it, so both
// paths put its status through this check as well.
Status judge_grim(const ExitStatus& status) {
  if (status.success()) return {};
  return fail(fmt::format("grim exited with {}", status.to_string()));
}

// grim writes into a pipe that wl-copy reads; the image never passes
// through this process.
Result<CaptureOutcome> copy_only(std::string_view geometry) {
  SpawnOptions grim_options;
  grim_options.program = "grim";
  // The final "-" makes grim write the image to standard output, here the pipe, instead of to a
  // file.
  grim_options.args = {"-g", std::string(geometry), "-"};
  grim_options.stdout_mode = Stdio::pipe;
  grim_options.stderr_mode = Stdio::null;
  auto grim = Child::spawn(std::move(grim_options));
  if (!grim) return fail(grim.error().context("spawning grim"));

  SpawnOptions copy_options;
  copy_options.program = "wl-copy";
  copy_options.args = WL_COPY_ARGS;
  // grim's end of the pipe becomes wl-copy's standard input, which is why grim has to be spawned
  // first.
  copy_options.stdin_from = grim->take_stdout();
  auto wl_copy = Child::spawn(std::move(copy_options));
  if (!wl_copy) return fail(wl_copy.error().context("spawning wl-copy"));

  // Both programs are waited for before grim's status is judged, so a grim that exits with an
  // error does not leave wl-copy unreaped.
  auto grim_status = grim->wait();
  if (!grim_status) return fail(grim_status.error().context("waiting for grim"));
  auto copy_status = wl_copy->wait();
  if (!copy_status) return fail(copy_status.error().context("waiting for wl-copy"));
  // wl-copy has nothing to copy when grim failed: that is no success.
  if (auto judged = judge_grim(*grim_status); !judged) return fail(judged.error());
  return CaptureOutcome{CaptureOutcome::Kind::copied_only};
}

Result<CaptureOutcome> save_and_copy(std::string_view geometry, const Path& save_dir,
                                     const Path& file_path) {
  // Comes before grim, which opens the file itself and needs its folder to be there.
  if (auto created = create_directories(save_dir); !created) {
    return fail(created.error().context(fmt::format("creating {}", display_path(save_dir))));
  }

  SpawnOptions grim_options;
  grim_options.program = "grim";
  grim_options.args = {"-g", std::string(geometry), path_argument(file_path)};
  auto grim =
      run_to_end(std::move(grim_options), {}, {.start = "running grim", .wait = "running grim"});
  if (!grim) return fail(grim.error());
  if (auto judged = judge_grim(grim->status); !judged) return fail(judged.error());

  // Read only after grim has ended well, so the clipboard gets a finished image.
  auto bytes = read_file(file_path);
  if (!bytes)
    return fail(bytes.error().context(fmt::format("reading {}", display_path(file_path))));

  SpawnOptions copy_options;
  copy_options.program = "wl-copy";
  copy_options.args = WL_COPY_ARGS;
  copy_options.stdin_mode = Stdio::pipe;
  // Closing the pipe after the last byte tells wl-copy the image is complete.
  auto copied = run_to_end(
      std::move(copy_options), *bytes,
      {.start = "spawning wl-copy", .feed = "piping to wl-copy", .wait = "waiting for wl-copy"});
  if (!copied) return fail(copied.error());
  return CaptureOutcome{CaptureOutcome::Kind::saved};
}

}  // namespace

Result<CaptureOutcome> capture_image(std::string_view geometry, bool clipboard_only,
                                     const Path& save_dir, const Path& file_path) {
  // The two paths are not used here: no folder or file is made.
  if (clipboard_only) return copy_only(geometry);
  return save_and_copy(geometry, save_dir, file_path);
}

}  // namespace lumencrop
