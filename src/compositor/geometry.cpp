// Parsing and printing rectangle texts.
#include "compositor/geometry.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace lumencrop {

namespace {

// A decimal signed 64-bit integer: an optional sign, then digits only.
// Read left to right, so the first problem met decides the message.
Result<std::int64_t> parse_integer(std::string_view text) {
  if (text.empty()) return fail("cannot parse integer from empty string");
  const bool negative = text.front() == '-';
  if (text.front() == '-' || text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return fail("invalid digit found in string");
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return fail("invalid digit found in string");
    const int digit = c - '0';
    // Negative values are built downward so that the smallest one fits.
    if (__builtin_mul_overflow(value, 10, &value) ||
        (negative ? __builtin_sub_overflow(value, digit, &value)
                  : __builtin_add_overflow(value, digit, &value))) {
      return fail(negative ? "number too small to fit in target type"
                           : "number too large to fit in target type");
    }
  }
  return value;
}

// One of the four numbers, trimmed; `name` is the letter in the message.
Result<std::int64_t> parse_part(std::string_view text, std::string_view name) {
  // Bytes that are not UTF-8 are no digits either; they are left untrimmed
  // and rejected as such.
  const std::string_view trimmed = is_valid_utf8(text) ? trim_unicode_whitespace(text) : text;
  auto value = parse_integer(trimmed);
  if (!value) return fail(std::move(value.error()).context(fmt::format("invalid {}", name)));
  return value;
}

}  // namespace

Result<Geometry> parse_geometry(std::string_view text) {
  // Every separator is found before any number is read.
  const auto space = text.find(' ');
  if (space == std::string_view::npos) return fail("invalid geometry");
  const std::string_view position = text.substr(0, space);
  const std::string_view size = text.substr(space + 1);
  const auto comma = position.find(',');
  if (comma == std::string_view::npos) return fail("invalid xy");
  const auto times = size.find('x');
  if (times == std::string_view::npos) return fail("invalid wh");

  auto x = parse_part(position.substr(0, comma), "x");
  if (!x) return fail(std::move(x.error()));
  auto y = parse_part(position.substr(comma + 1), "y");
  if (!y) return fail(std::move(y.error()));
  auto width = parse_part(size.substr(0, times), "w");
  if (!width) return fail(std::move(width.error()));
  auto height = parse_part(size.substr(times + 1), "h");
  if (!height) return fail(std::move(height.error()));
  return Geometry{*x, *y, *width, *height};
}

std::string format_geometry(const Geometry& geometry) {
  return fmt::format("{},{} {}x{}", geometry.x, geometry.y, geometry.width, geometry.height);
}

}  // namespace lumencrop
