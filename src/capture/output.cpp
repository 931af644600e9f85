// grim and wl-copy.
#include "capture/output.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "child_process.h"
#include "file_descriptor.h"

namespace lumencrop {

namespace {

const std::vector<std::string> WL_COPY_ARGS{"--type", "image/png"};

Status judge_grim(const ExitStatus& status) {
  if (status.success()) return {};
  return fail(fmt::format("grim exited with {}", status.to_string()));
}

// grim writes into a pipe that wl-copy reads; the image never passes
// through this process.
Result<CaptureOutcome> copy_only(std::string_view geometry) {
  SpawnOptions grim_options;
  grim_options.program = "grim";
  grim_options.args = {"-g", std::string(geometry), "-"};
  grim_options.stdout_mode = Stdio::pipe;
  grim_options.stderr_mode = Stdio::null;
  auto grim = Child::spawn(std::move(grim_options));
  if (!grim) return fail(grim.error().context("spawning grim"));

  FileDescriptor image = grim->take_stdout();
  if (!image) return fail("grim stdout");

  SpawnOptions copy_options;
  copy_options.program = "wl-copy";
  copy_options.args = WL_COPY_ARGS;
  copy_options.stdin_from = std::move(image);
  auto wl_copy = Child::spawn(std::move(copy_options));
  if (!wl_copy) return fail(wl_copy.error().context("spawning wl-copy"));

  auto grim_status = grim->wait();
  if (!grim_status) return fail(grim_status.error().context("waiting for grim"));
  auto copy_status = wl_copy->wait();
  if (!copy_status) return fail(copy_status.error().context("waiting for wl-copy"));
  // wl-copy has nothing to copy when grim failed: that is no success.
  if (auto judged = judge_grim(*grim_status); !judged) return fail(judged.error());
  return CaptureOutcome{CaptureOutcome::Kind::copied_only};
}

Status copy_file_bytes(const std::string& bytes) {
  SpawnOptions options;
  options.program = "wl-copy";
  options.args = WL_COPY_ARGS;
  options.stdin_mode = Stdio::pipe;
  auto wl_copy = Child::spawn(std::move(options));
  if (!wl_copy) return fail(wl_copy.error().context("spawning wl-copy"));
  {
    FileDescriptor input = wl_copy->take_stdin();
    if (!input) return fail("wl-copy stdin");
    if (auto written = write_all(input, bytes); !written) {
      return fail(written.error().context("piping to wl-copy"));
    }
  }  // closing the pipe tells wl-copy the image is complete
  if (auto status = wl_copy->wait(); !status) {
    return fail(status.error().context("waiting for wl-copy"));
  }
  return {};
}

Result<CaptureOutcome> save_and_copy(std::string_view geometry, const Path& save_dir,
                                     const Path& file_path) {
  if (auto created = create_directories(save_dir); !created) {
    return fail(created.error().context(fmt::format("creating {}", display_path(save_dir))));
  }

  SpawnOptions grim_options;
  grim_options.program = "grim";
  grim_options.args = {"-g", std::string(geometry), path_argument(file_path)};
  auto grim = Child::spawn(std::move(grim_options));
  if (!grim) return fail(grim.error().context("running grim"));
  auto grim_status = grim->wait();
  if (!grim_status) return fail(grim_status.error().context("running grim"));
  if (auto judged = judge_grim(*grim_status); !judged) return fail(judged.error());

  auto bytes = read_file(file_path);
  if (!bytes)
    return fail(bytes.error().context(fmt::format("reading {}", display_path(file_path))));
  if (auto copied = copy_file_bytes(*bytes); !copied) return fail(copied.error());
  return CaptureOutcome{CaptureOutcome::Kind::saved};
}

}  // namespace

Status create_directories(const Path& path) {
  if (path.empty()) return {};
  // Create each prefix ending before a "/", then the whole path.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const Path prefix = end == Path::npos ? path : path.substr(0, end);
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return fail(Error::os(errno));
    if (end == Path::npos) break;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(Error::os(errno));
  if (!S_ISDIR(info.st_mode)) return fail(Error::os(EEXIST));
  return {};
}

Result<CaptureOutcome> capture_image(std::string_view geometry, bool clipboard_only,
                                     const Path& save_dir, const Path& file_path) {
  if (clipboard_only) return copy_only(geometry);
  return save_and_copy(geometry, save_dir, file_path);
}

}  // namespace lumencrop
