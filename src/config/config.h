// Reading config.toml into the settings, and where that file is.
#pragma once

#include <span>

#include "base/environment.h"
#include "base/error.h"
#include "base/paths.h"
#include "config/decode_notes.h"
#include "config/settings.h"

namespace lumencrop {

struct ConfigKey;

// A configuration as load reads it, with what the reading found.
struct LoadedConfig {
  Settings config;
  bool found = false;  // a file was read (else every key has its default)
  DecodeNotes notes{};
};

// As Settings::load, keeping what decoding found.
Result<LoadedConfig> inspect_config(const Path& path, Settings defaults,
                                    std::span<const ConfigKey> keys, const Environment& env);

// The configuration directory's "lumencrop/config.toml", or the relative
// ".config/lumencrop/config.toml" when no configuration directory is known.
Path default_config_path(const Environment& env);

}  // namespace lumencrop
