// What --check-config shows: the file read, every key's value and where it
// came from, and what of the file was ignored.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/paths.h"
#include "config/config.h"
#include "config/config_key.h"

namespace lumencrop {

// The lines shown for the configuration at `path` as `loaded` holds it,
// one per key of `keys` in their order ("file" or "default", then the key
// as the file would write it), then one per ignored entry.
std::string config_check_text(const Path& path, const LoadedConfig& loaded,
                              std::span<const ConfigKey> keys);

// The key of `keys` one edit (a letter added, dropped, changed, or two
// neighbours swapped) or only letter case away from `name`, if any.
std::optional<std::string_view> near_key(std::string_view name, std::span<const ConfigKey> keys);

}  // namespace lumencrop
