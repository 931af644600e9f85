// How decoding errors describe the TOML value they found, e.g.
// "integer `1`" or "string \"5000\"".
#pragma once

#include <string>
#include <string_view>

#include <toml++/toml.h>

namespace lumencrop {

// The value's kind and, for scalars, its value: "boolean `true`",
// "integer `1`", "floating point `5000.0`", "string \"a\"", "sequence" for
// an array, "map" for a table or a date-time.
std::string describe_toml_value(const toml::node& value);

// A float as its shortest round-trip text, with ".0" added when that text
// would otherwise read as an integer ("5000.0", "1.5", "1e+100", "inf").
std::string float_text(double value);

// `text` in double quotes with quotes, backslashes and control characters
// escaped, so a value holding a newline still prints on one line.
std::string quoted_text(std::string_view text);

}  // namespace lumencrop
