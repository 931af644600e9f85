// The remembered rectangle: one line in the user's state folder.
#include "capture/remembered_region.h"

#include <string>

#include <fmt/format.h>

#include "config/directories.h"
#include "fs/file_system.h"
#include "utf8.h"

namespace lumencrop {

namespace {

// Keeps one rectangle as a line of text between runs and reads it back. Both directions get the
// file's path from the same lookup, which takes XDG_STATE_HOME only when it starts with a slash
// and otherwise falls back to a folder under the user's home, so a write and a later read in the
// same environment meet at the same file.
std::optional<Path> state_home(const Environment& env) {
  if (auto state = env.get("XDG_STATE_HOME"); state && !state->empty() && state->front() == '/')
    return state;
  if (auto home = user_home(env)) return join_path(*home, ".local/state");
  return std::nullopt;
}

}  // namespace

std::optional<Path> remembered_region_path(const Environment& env) {
  auto state = state_home(env);
  if (!state) return std::nullopt;
  return join_path(*state, "lumencrop/last-region");
}

Result<Geometry> recall_region(const Environment& env) {
  const auto path = remembered_region_path(env);
  // No known home folder is reported like a missing file: either way there is nothing to recall.
  if (!path || !path_exists(*path)) return fail("no region remembered yet");
  const std::string shown = utf8_lossy(*path);
  auto text = read_file(*path);
  if (!text) return fail(text.error().context(fmt::format("reading {}", shown)));
  const auto not_a_rectangle = [&] {
    return Error(fmt::format("the remembered region in {} is not a rectangle", shown));
  };
  // An empty file fails here, before pop_back could run on an empty string. The line feed then
  // goes, so that the comparison below sees the rectangle alone.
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
  const auto path = remembered_region_path(env);
  if (!path) return fail("no home folder to keep it in");
  // The path ends in "lumencrop/last-region", so a slash is there to find, and the folder is what
  // stands before the last one.
  const Path folder = path->substr(0, path->rfind('/'));
  if (auto made = create_directories(folder, 0700); !made)
    return fail(made.error().context(fmt::format("creating {}", utf8_lossy(folder))));
  // The text is written as given; the caller passes it in format_geometry's form, since
  // recall_region refuses any other.
  if (auto kept = replace_file(*path, std::string(rectangle) + "\n"); !kept)
    return fail(kept.error().context(fmt::format("writing {}", utf8_lossy(*path))));
  return {};
}

}  // namespace lumencrop
