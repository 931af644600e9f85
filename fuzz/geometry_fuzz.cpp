// Rectangle texts as slurp prints them: parsing never fails in an unknown
// way, and a parsed rectangle prints in the canonical form and parses back
// to itself.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "compositor/geometry.h"
#include "fuzz_check.h"

namespace {

using lumencrop::format_geometry;
using lumencrop::Geometry;
using lumencrop::parse_geometry;

const std::set<std::string> OUTER_MESSAGES{"invalid geometry", "invalid xy", "invalid wh",
                                           "invalid x",        "invalid y",  "invalid w",
                                           "invalid h"};
const std::set<std::string> NUMBER_CAUSES{
    "cannot parse integer from empty string", "invalid digit found in string",
    "number too large to fit in target type", "number too small to fit in target type"};

// An independent reading of one number for ASCII texts: trimmed of ASCII
// white space (the only White_Space characters ASCII has), an optional sign,
// digits, within 64 bits.
std::optional<std::int64_t> reference_number(std::string_view text) {
  const char* blanks = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
  std::string_view digits = text;
  if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string copy(text);
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(copy.c_str(), &end, 10);
  if (errno == ERANGE || end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

// The rectangle an ASCII text describes, split at the first space, the first
// comma before it and the first "x" after it; nothing when any part is off.
std::optional<Geometry> reference_geometry(std::string_view text) {
  const auto space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto position = text.substr(0, space);
  const auto size = text.substr(space + 1);
  const auto comma = position.find(',');
  const auto times = size.find('x');
  if (comma == std::string_view::npos || times == std::string_view::npos) return std::nullopt;
  const auto x = reference_number(position.substr(0, comma));
  const auto y = reference_number(position.substr(comma + 1));
  const auto width = reference_number(size.substr(0, times));
  const auto height = reference_number(size.substr(times + 1));
  if (!x || !y || !width || !height) return std::nullopt;
  return Geometry{*x, *y, *width, *height};
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

void check_round_trip(const Geometry& geometry) {
  const std::string text = format_geometry(geometry);
  const auto again = parse_geometry(text);
  FUZZ_REQUIRE(again.has_value());
  FUZZ_REQUIRE(*again == geometry);
  FUZZ_REQUIRE(format_geometry(*again) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string_view text = lumencrop::fuzz::as_text(data, size);
  const auto parsed = parse_geometry(text);
  if (is_ascii(text)) {
    const auto expected = reference_geometry(text);
    FUZZ_REQUIRE(parsed.has_value() == expected.has_value());
    if (expected) FUZZ_REQUIRE(*parsed == *expected);
  }
  if (parsed) {
    check_round_trip(*parsed);
  } else {
    const auto& chain = parsed.error().chain();
    FUZZ_REQUIRE(OUTER_MESSAGES.count(chain.front()) == 1);
    // Only the four number errors carry a cause, exactly one.
    const bool number_error = chain.front().size() == 9;  // "invalid ?"
    FUZZ_REQUIRE(chain.size() == (number_error ? 2u : 1u));
    if (number_error) FUZZ_REQUIRE(NUMBER_CAUSES.count(chain[1]) == 1);
    // Every separator is found before any number is read.
    if (text.find(' ') == std::string_view::npos) FUZZ_REQUIRE(chain.front() == "invalid geometry");
  }

  // The same bytes read as four raw numbers: any rectangle at all survives
  // printing and parsing, the 64-bit limits included.
  if (size >= 4 * sizeof(std::int64_t)) {
    Geometry raw;
    std::memcpy(&raw.x, data, sizeof raw.x);
    std::memcpy(&raw.y, data + 8, sizeof raw.y);
    std::memcpy(&raw.width, data + 16, sizeof raw.width);
    std::memcpy(&raw.height, data + 24, sizeof raw.height);
    check_round_trip(raw);
  }
  return 0;
}
