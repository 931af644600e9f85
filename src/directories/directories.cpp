// Home, configuration and pictures directory lookups.
#include "directories/directories.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "directories/user_dirs.h"
#include "fs/file_system.h"

namespace lumencrop {

namespace {

// Looks up directories from the environment, the password database and user-dirs.dirs, with an
// empty optional for no answer. The home lookup is the base: the configuration directory falls
// back to it, and the pictures directory, the save directory and tilde expansion build on it, so a
// non-empty HOME wins over the password database throughout. Nothing is cached, so each call looks
// again.
std::optional<Path> password_database_home() {
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested < 0 ? 512 : static_cast<std::size_t>(suggested));
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry is no error to getpwuid_r: it returns 0 and leaves `found` null, so
  // both are tested.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0')
    return std::nullopt;
  // pw_dir points into `buffer`, so the text must be copied out before the function returns.
  return Path(found->pw_dir);
}

}  // namespace

std::optional<Path> runtime_dir(const Environment& env) {
  auto dir = env.get("XDG_RUNTIME_DIR");
  if (!dir || dir->empty() || dir->front() != '/') return std::nullopt;
  return dir;
}

std::optional<Path> user_home(const Environment& env) {
  if (auto home = env.get("HOME"); home && !home->empty()) return home;
  return password_database_home();
}

std::optional<Path> user_config_home(const Environment& env) {
  if (auto config = env.get("XDG_CONFIG_HOME");
      config && !config->empty() && config->front() == '/')
    return config;
  if (auto home = user_home(env)) return join_path(*home, ".config");
  return std::nullopt;
}

std::optional<Path> user_pictures_dir(const Environment& env) {
  const auto home = user_home(env);
  if (!home) return std::nullopt;
  const auto config = user_config_home(env);
  if (!config) return std::nullopt;
  // Unreadable, it counts as empty, as a missing one does; so does one too
  // large for what it holds, or a named pipe that gives nothing.
  constexpr std::size_t USER_DIRS_LIMIT = std::size_t{4} << 20;
  constexpr std::chrono::seconds USER_DIRS_PATIENCE{3};
  return pictures_dir_from_user_dirs(
      read_bounded_file(join_path(*config, "user-dirs.dirs"), USER_DIRS_LIMIT, USER_DIRS_PATIENCE)
          .value_or(std::string()),
      *home);
}

Path default_save_dir(const Environment& env) {
  auto base = user_pictures_dir(env);
  if (!base) base = user_home(env);
  return join_path(base.value_or(Path()), "Screenshots");
}

Path expand_tilde(const Path& path, const Environment& env) {
  // rfind from position 0 can match only at the start, so this is a prefix test: "a/~/b" and
  // "~bob/x" come back unchanged.
  if (path != "~" && path.rfind("~/", 0) != 0) return path;
  const auto home = user_home(env);
  if (!home) return path;
  if (path == "~") return *home;
  return join_path(*home, std::string_view(path).substr(2));
}

}  // namespace lumencrop
