// Loading config.toml: finding it, reading it, and its defaults.
#include "config/config.h"

#include <chrono>

#include <fmt/format.h>

#include "base/utf8.h"
#include "config/config_decoder.h"
#include "config/toml_report.h"
#include "directories/directories.h"
#include "fs/file_system.h"
#include "logging/logger.h"

namespace lumencrop {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
// Far beyond any configuration a person writes; /dev/zero named as the
// file must end the run, not fill the memory.
constexpr std::size_t CONFIG_LIMIT = std::size_t{4} << 20;
// For a file that is a pipe (--config <(...)): time for its writer to
// start, while a named pipe that nobody writes to does not hold the run.
constexpr std::chrono::seconds CONFIG_PATIENCE{3};

// The file's text, checked to be UTF-8.
Result<std::string> read_text(const Path& path) {
  auto bytes = read_bounded_file(path, CONFIG_LIMIT, CONFIG_PATIENCE);
  if (!bytes) return fail(std::move(bytes.error()));
  if (!is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace

Settings Settings::defaults(const Environment& env) {
  Settings config;
  config.save_dir = default_save_dir(env);
  return config;
}

Result<LoadedConfig> inspect_config(const Path& path, Settings defaults,
                                    std::span<const ConfigKey> keys, const Environment& env) {
  if (!path_exists(path)) {
    log_event(Level::debug, CONFIG_TARGET,
              fmt::format("no config at {}, using defaults", display_path(path)));
    return LoadedConfig{.config = std::move(defaults)};
  }
  auto text = read_text(path);
  if (!text)
    return fail(std::move(text.error()).context(fmt::format("reading {}", display_path(path))));
  std::string_view document = *text;
  // Positions in the report count from the first character after the mark.
  if (document.substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK)
    document.remove_prefix(BYTE_ORDER_MARK.size());
  LoadedConfig loaded{.config = {}, .found = true};
  auto config = decode_config(document, std::move(defaults), keys, &loaded.notes);
  if (!config)
    return fail(Error(toml_report(document, config.error()))
                    .context(fmt::format("parsing {}", display_path(path))));
  loaded.config = std::move(*config);
  loaded.config.save_dir = expand_tilde(loaded.config.save_dir, env);
  return loaded;
}

Result<Settings> Settings::load(const Path& path, Settings defaults,
                                std::span<const ConfigKey> keys, const Environment& env) {
  return inspect_config(path, std::move(defaults), keys, env).map([](LoadedConfig loaded) {
    return std::move(loaded.config);
  });
}

Path default_config_path(const Environment& env) {
  const Path directory = user_config_home(env).value_or(".config");
  return join_path(join_path(directory, "lumencrop"), "config.toml");
}

}  // namespace lumencrop
