// Turning the text of config.toml into a Settings.
#pragma once

#include <span>
#include <string_view>

#include <tl/expected.hpp>

#include "config/config.h"
#include "config/config_key.h"
#include "config/decode_notes.h"
#include "config/toml_report.h"

namespace lumencrop {

// Parses `text` (valid UTF-8 without a byte-order mark) as TOML and reads
// the root table's entries named in `keys` over `config`, in document order
// so that the first bad key in the file is the one reported. Other keys are
// skipped, and told in `notes` when given, beside the keys that were set.
// `save_dir` is returned as written, before tilde expansion.
// Reads nothing but `text`: the defaults that come from the disk are the
// caller's to find.
tl::expected<Settings, TomlError> decode_config(std::string_view text, Settings config,
                                                std::span<const ConfigKey> keys,
                                                DecodeNotes* notes = nullptr);

}  // namespace lumencrop
