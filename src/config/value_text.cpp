// Descriptions of TOML values for decoding errors.
#include "config/value_text.h"

#include <fmt/format.h>

namespace lumencrop {

std::string float_text(double value) {
  std::string text = fmt::format("{}", value);
  // The characters searched for are those that already mark the text as a float: the point in
  // "1.5", the "e" in "1e+100", the "i" or "n" in "inf" and "nan". 5000.0 is formatted as "5000",
  // holds none of them and becomes "5000.0".
  if (text.find_first_of(".eni") == std::string::npos) text += ".0";
  return text;
}

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where plain char is signed, bytes from 0x80 up would be negative: they would pass the `<
    // 0x20` test below and never equal 0xC2.
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case '"':
        out += "\\\"";
        // `continue` goes on with the for loop, past the tests below the switch; only bytes that
        // reach `default` get that far.
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", byte);
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // U+0080 to U+009F: the C1 control characters.
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      // Other multi-byte UTF-8 characters pass through one byte at a time and come out unchanged.
      out += text[i];
    }
  }
  out += '"';
  return out;
}

std::string describe_toml_value(const toml::node& value) {
  switch (value.type()) {
    case toml::node_type::boolean:
      // The dereference relies on the case label: type() has just said that the node holds this
      // kind, so value() is not empty. The other scalar cases rely on the same.
      return fmt::format("boolean `{}`", *value.value<bool>());
    case toml::node_type::integer:
      return fmt::format("integer `{}`", *value.value<std::int64_t>());
    case toml::node_type::floating_point:
      return fmt::format("floating point `{}`", float_text(*value.value<double>()));
    case toml::node_type::string:
      return "string " + quoted_text(*value.value<std::string_view>());
    case toml::node_type::array:
      return "sequence";
    default:
      // Tables, inline tables and the date-time kinds.
      return "map";
  }
}

}  // namespace lumencrop
