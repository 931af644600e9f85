// The rules and readers of the command line's option values that more than
// one row uses: UTF-8 text, a choice from a table, a rectangle, a delay;
// and the two ways a given option changes its setting (switch on,
// replace), from which each row's change is made.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "base/named_values.h"
#include "cli/command_line.h"
#include "compositor/geometry.h"

namespace lumencrop {

// The longest --delay.
inline constexpr std::chrono::seconds LONGEST_DELAY{600};

std::string utf8_check(const std::string& value);

// `values` joined by `separator`.
std::string joined(const std::vector<std::string_view>& values, std::string_view separator);

// "{a,b,c}", as help shows the choices.
std::string choice_list(const std::vector<std::string_view>& values);

// Empty when `value` is one of `values`, else the message.
std::string one_of(const std::vector<std::string_view>& values, const std::string& value);

// The readers of a value: the value, or the message of the rule it breaks.
template <typename T>
using ValueOrMessage = tl::expected<T, std::string>;
ValueOrMessage<std::string> read_text(const std::string& value);  // any bytes
ValueOrMessage<std::string> read_utf8(const std::string& value);
ValueOrMessage<std::chrono::nanoseconds> read_delay(const std::string& value);
// A rectangle: slurp's text form with a width and a height of at least 1.
ValueOrMessage<Geometry> read_geometry(const std::string& value);

// One of the values of `table`, as `from_value` reads it.
template <const auto& table, auto from_value>
auto read_choice(const std::string& value)
    -> ValueOrMessage<typename decltype(from_value(value))::value_type> {
  if (std::string message = one_of(values_of(table), value); !message.empty())
    return tl::unexpected(std::move(message));
  return *from_value(value);
}

// A switch of a setting: turns its field on, whatever the configuration
// said.
template <bool Settings::*field>
void switch_on(Settings& settings) {
  settings.*field = true;
}

// An option with a value: its value, read once by `read`, replaces the
// field's.
template <auto field, auto read>
ValueOrMessage<SettingChange> replace(const std::string& value) {
  auto given = read(value);
  if (!given) return tl::unexpected(std::move(given.error()));
  return SettingChange(
      [given = std::move(*given)](Settings& settings) { settings.*field = given; });
}

}  // namespace lumencrop
