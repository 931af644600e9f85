// The shared rules of option values.
#include "cli/option_values.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "cli/seconds.h"

namespace lumencrop {

// Checks and reads option values, reporting a bad one as message text. The checks return an empty
// string for success, while the readers return either the value or a message; read_utf8 converts
// the first convention into the second. The header's read_choice does the same with one_of.
std::string utf8_check(const std::string& value) {
  return is_valid_utf8(value) ? std::string() : "the value is not valid UTF-8";
}

std::string joined(const std::vector<std::string_view>& values, std::string_view separator) {
  std::string out;
  for (const std::string_view value : values) {
    // Tests the text so far, not the position, so leading empty values get no separator: "" and
    // "a" give "a".
    if (!out.empty()) out += separator;
    out += value;
  }
  return out;
}

std::string choice_list(const std::vector<std::string_view>& values) {
  // Appended rather than concatenated: g++ 12 at -O3 takes "{" + ... for an
  // overlapping copy (-Wrestrict) that cannot happen.
  std::string list = "{";
  list += joined(values, ",");
  list += '}';
  return list;
}

std::string one_of(const std::vector<std::string_view>& values, const std::string& value) {
  for (const std::string_view possible : values) {
    if (possible == value) return {};
  }
  return fmt::format("invalid value '{}' (possible values: {})", value, joined(values, ", "));
}

// Cannot fail, but shares the readers' signature so that replace can take it.
ValueOrMessage<std::string> read_text(const std::string& value) {
  return value;
}

ValueOrMessage<std::string> read_utf8(const std::string& value) {
  if (std::string message = utf8_check(value); !message.empty())
    return tl::unexpected(std::move(message));
  return value;
}

ValueOrMessage<std::chrono::nanoseconds> read_delay(const std::string& value) {
  // The limit is inclusive: "600" passes, "600.5" does not.
  if (auto delay = parse_seconds(value, LONGEST_DELAY)) return *delay;
  return tl::unexpected(
      fmt::format("invalid value '{}' (expected a number of seconds from 0 to {})", value,
                  LONGEST_DELAY.count()));
}

// slurp's text form with a width and a height of at least 1.
ValueOrMessage<Geometry> read_geometry(const std::string& value) {
  auto geometry = parse_geometry(value);
  // parse_geometry accepts zero and negative sizes, so "10,20 0x5" is refused only here; x and y
  // may be negative.
  if (geometry && geometry->width >= 1 && geometry->height >= 1) return *geometry;
  return tl::unexpected(fmt::format(
      "invalid value '{}' (expected \"X,Y WxH\" with a width and height of at least 1)", value));
}

}  // namespace lumencrop
