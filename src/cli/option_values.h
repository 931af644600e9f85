// The rules and readers of the command line's option values that more than
// one row uses: UTF-8 text, a choice from a table, a rectangle, a delay.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compositor/geometry.h"

namespace lumencrop {

// The longest --delay.
inline constexpr std::chrono::seconds LONGEST_DELAY{600};

std::string utf8_check(const std::string& value);

// The values of a table of choices.
template <typename Table>
std::vector<std::string_view> values_of(const Table& table) {
  std::vector<std::string_view> values;
  values.reserve(table.size());
  for (const auto& info : table) values.push_back(info.value);
  return values;
}

// `values` joined by `separator`.
std::string joined(const std::vector<std::string_view>& values, std::string_view separator);

// "{a,b,c}", as help shows the choices.
std::string choice_list(const std::vector<std::string_view>& values);

// Empty when `value` is one of `values`, else the message.
std::string one_of(const std::vector<std::string_view>& values, const std::string& value);

// A rectangle given on the command line: slurp's text form with a width and
// a height of at least 1.
std::optional<Geometry> parse_given_geometry(std::string_view text);
std::string geometry_check(const std::string& value);

std::string delay_check(const std::string& value);

}  // namespace lumencrop
