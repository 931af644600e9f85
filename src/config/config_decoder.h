// Turning the text of config.toml into a Config.
#pragma once

#include <string_view>

#include <tl/expected.hpp>

#include "config/config.h"
#include "config/toml_report.h"
#include "environment.h"

namespace lumencrop {

// Parses `text` (valid UTF-8 without a byte-order mark) as TOML and decodes
// the known keys of its root table, in document order so that the
// first bad key in the file is the one reported. Other keys are skipped.
// Fields the text leaves out come from Config::defaults; `save_dir` is
// returned as written, before tilde expansion.
tl::expected<Config, TomlError> decode_config(std::string_view text, const Environment& env);

}  // namespace lumencrop
