// Decimal seconds.
#include "cli/seconds.h"

#include <cstdint>

namespace lumencrop {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<std::chrono::nanoseconds> parse_seconds(std::string_view text,
                                                      std::chrono::seconds most) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty() || (point != std::string_view::npos && fraction.empty())) return std::nullopt;

  // Counted in nanoseconds; leading zeros aside, more than a few digits are
  // past any limit anyway, so the count cannot overflow.
  std::int64_t seconds = 0;
  for (char c : whole) {
    if (!is_digit(c)) return std::nullopt;
    if (seconds <= most.count()) seconds = seconds * 10 + (c - '0');
  }
  std::int64_t nanos = 0;
  std::int64_t scale = 100'000'000;
  for (char c : fraction) {
    if (!is_digit(c)) return std::nullopt;
    nanos += (c - '0') * scale;
    scale /= 10;
  }
  const std::chrono::nanoseconds value =
      std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos);
  if (value > most) return std::nullopt;
  return value;
}

}  // namespace lumencrop
