// The remembered rectangle: one line in the session's runtime folder.
#include "capture/remembered_region.h"

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "base/utf8.h"
#include "directories/directories.h"
#include "fs/file_system.h"
#include "logging/logger.h"

namespace lumencrop {

namespace {

// One short line is written there: anything much longer is not ours.
constexpr std::size_t REGION_LIMIT = 4096;
// A named pipe put in its place must not hold the run.
constexpr std::chrono::seconds REGION_PATIENCE{3};

}  // namespace

std::optional<Path> remembered_region_path(const Environment& env) {
  auto runtime = runtime_dir(env);
  if (!runtime) return std::nullopt;
  return join_path(*runtime, "lumencrop/last-region");
}

Result<Geometry> recall_region(const Environment& env) {
  const auto path = remembered_region_path(env);
  if (!path || !path_exists(*path)) return fail("no region remembered yet");
  const std::string shown = utf8_lossy(*path);
  auto text = read_bounded_file(*path, REGION_LIMIT, REGION_PATIENCE);
  if (!text) return fail(text.error().context(fmt::format("reading {}", shown)));
  const auto not_a_rectangle = [&] {
    return Error(fmt::format("the remembered region in {} is not a rectangle", shown));
  };
  if (!text->ends_with('\n')) return fail(not_a_rectangle());
  text->pop_back();
  auto geometry = parse_geometry(*text);
  // Exactly the form written: no other white space, nothing around it.
  if (!geometry || geometry->width < 1 || geometry->height < 1 ||
      format_geometry(*geometry) != *text)
    return fail(not_a_rectangle());
  return *geometry;
}

Status remember_region(const Environment& env, std::string_view rectangle) {
  const auto runtime = runtime_dir(env);
  // The session makes its runtime folder; one that is not there is not
  // made here, where it would be on disk and outlive the session.
  if (!runtime || !path_exists(*runtime)) {
    log_event(Level::debug, CAPTURE_TARGET,
              "no runtime folder (XDG_RUNTIME_DIR): the region is not remembered");
    return {};
  }
  const Path folder = join_path(*runtime, "lumencrop");
  const Path path = join_path(folder, "last-region");
  if (auto made = create_directories(folder, 0700); !made)
    return fail(made.error().context(fmt::format("creating {}", utf8_lossy(folder))));
  if (auto kept = replace_file(path, std::string(rectangle) + "\n"); !kept)
    return fail(kept.error().context(fmt::format("writing {}", utf8_lossy(path))));
  return {};
}

}  // namespace lumencrop
